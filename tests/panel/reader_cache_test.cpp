// The reader's rendering cache without a display: a source that logs its
// edits as the editor does, and a reader "control" that is a plain string
// taking every change the cache sends it. Whatever path the cache takes
// (a splice, the worker, a whole rendering, a fill a piece at a time), the
// control and the cache must end with exactly what a fresh parse gives.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/mdparser.hpp"
#include "engine/splice.hpp"
#include "panel/find_match.hpp"
#include "panel/outline_tree.hpp"
#include "panel/reader_cache.hpp"
#include "support/splice_check.hpp"
#include "text/utf8.hpp"

using namespace velmora;

namespace {

// The editor's text and edit log: an edit typed is known to a splice, a
// text set whole is not.
class logged_source : public panel::text_source {
 public:
  explicit logged_source(std::u32string text) : text_(std::move(text)) {}
  std::uint64_t revision() const override { return revision_; }
  std::optional<text_change> change_since(std::uint64_t revision) const override {
    if (revision < log_from_ || revision > revision_) return std::nullopt;
    std::optional<text_change> folded;
    for (const auto& [made, change] : log_)
      if (made > revision) folded = folded ? fold_change(*folded, change) : change;
    return folded.value_or(text_change{});
  }
  std::u32string_view text_view() const override { return text_; }

  void edit(std::size_t pos, std::size_t removed, std::u32string_view inserted) {
    text_.replace(pos, removed, inserted);
    log_.push_back({++revision_, text_change{pos, removed, inserted.size()}});
  }
  void set_whole(std::u32string text) {
    text_ = std::move(text);
    log_.clear();
    log_from_ = ++revision_;
  }
  const std::u32string& text() const { return text_; }

 private:
  std::u32string text_;
  std::uint64_t revision_ = 0;
  std::uint64_t log_from_ = 0;
  std::vector<std::pair<std::uint64_t, text_change>> log_;
};

std::u32string sample(int parts) {
  std::u32string doc;
  for (int k = 0; k < parts; ++k) {
    const std::u32string n = text::from_utf8(std::to_string(k));
    doc += U"## Part " + n + U" é\n\nSome **bold** words, \U0001F389 and a [link](http://e.org/" + n + U").\n\n";
    if (k % 3 == 0) doc += U"- one\n- two\n  - deeper\n\n";
    if (k % 4 == 0) doc += U"| a | b |\n|---|---|\n| 1 | \U0001F389 |\n\n";
    if (k % 5 == 0) doc += U"```\ncode " + n + U"\n```\n\n<!-- a note -->\n\n";
  }
  return doc;
}

struct replace_call {
  std::size_t pos;
  std::size_t removed;
  std::string inserted;
};

class ReaderCache : public ::testing::Test {
 protected:
  logged_source source{sample(8)};
  ReaderOptions options;
  // The reader control as it stands, and every change it was sent.
  std::u32string shown;
  std::vector<replace_call> calls;
  panel::reader_cache cache{{
      .source = [this]() -> const panel::text_source& { return source; },
      .options = [this]() -> const ReaderOptions& { return options; },
      .replace =
          [this](std::size_t pos, std::size_t removed, std::string_view inserted) {
            ASSERT_LE(pos + removed, shown.size());
            // Throws on a piece that splits a character.
            shown.replace(pos, removed, text::from_utf8(inserted));
            calls.push_back({pos, removed, std::string(inserted)});
          },
      .free_memory = [] {},
  }};

  // The control's text and the cache's rendering as a fresh parse makes them;
  // empty when they are.
  std::string difference_from_fresh() const {
    const velmora::testing::whole_rendering want = velmora::testing::render_whole(source.text(), options);
    if (shown != want.reader_text) return "control: " + text::to_utf8(shown);
    if (cache.text() != text::to_utf8(want.reader_text)) return "kept text: " + cache.text();
    if (cache.view().objects.size() != want.objects.size()) return "object count";
    for (std::size_t k = 0; k < want.objects.size(); ++k)
      if (auto d = velmora::testing::object_difference(cache.view().objects[k], want.objects[k]); !d.empty()) return d;
    if (!cache.placed() || cache.blocks() != want.places) return "blocks";
    return {};
  }

  // Waits for the worker; false when it is not done within ten seconds.
  bool job_done() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cache.job_ready()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};

std::vector<std::pair<std::size_t, std::size_t>> spans(const std::vector<DocumentMatch>& matches) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& m : matches) out.emplace_back(m.start, m.end);
  return out;
}

std::vector<std::u32string> labels(const std::vector<panel::outline_entry>& entries) {
  std::vector<std::u32string> out;
  for (const auto& e : entries)
    out.push_back(e.label + U"@" + text::from_utf8(std::to_string(e.object.start)) + U"-" +
                  text::from_utf8(std::to_string(e.object.end)));
  return out;
}

}  // namespace

// Every kind of change of the source or the options: the reader's stamp goes
// stale, a splice takes the edits where they are known, and the find and
// outline caches never answer for an older text.
TEST_F(ReaderCache, ChangesMakeTheStampStaleAndEveryCacheFollows) {
  const std::set<std::u32string> headings{U"Headings"};
  ASSERT_TRUE(cache.update(true));
  ASSERT_EQ(difference_from_fresh(), "");
  // Filled for the text as opened, so each step meets a kept answer: the
  // match cache keeps one query, so each step asks first for the one the
  // step before asked last.
  const std::set<std::u32string> plain;
  cache.matches(U"part", headings);
  cache.matches(U"part", plain);
  cache.outline();

  struct step {
    const char* what;
    std::function<void()> change;
    bool splices;  // the reader's rendering takes it without a whole rendering
  };
  const step steps[] = {
      {"nothing changed", [] {}, true},
      {"typing in a paragraph", [&] { source.edit(source.text().find(U"bold"), 0, U"very "); }, true},
      {"a heading typed at the top", [&] { source.edit(0, 0, U"# Part new\n\n"); }, true},
      {"an emoji replaced by an accent", [&] { source.edit(source.text().find(U"\U0001F389"), 1, U"ü"); }, true},
      {"two edits in a row", [&] { source.edit(3, 2, U""); source.edit(source.text().size(), 0, U"\n## part end\n"); }, true},
      {"the whole text set", [&] { source.set_whole(sample(3) + U"## last part\n"); }, false},
      {"other reader options", [&] { options.show_headings = false; }, false},
  };
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    const step& s = steps[k];
    SCOPED_TRACE(s.what);
    const std::uint64_t before = source.revision();
    const ReaderOptions options_before = options;
    s.change();
    EXPECT_EQ(cache.current(), source.revision() == before && options == options_before);
    const std::string shown_before = cache.text();
    ASSERT_EQ(cache.update(false), s.splices);
    if (!s.splices) {
      // Nothing rendered, and the objects of the old text gone.
      EXPECT_EQ(cache.text(), shown_before);
      EXPECT_TRUE(cache.view().objects.empty());
      EXPECT_FALSE(cache.current());
      ASSERT_TRUE(cache.update(true));
    }
    EXPECT_TRUE(cache.current());
    ASSERT_EQ(difference_from_fresh(), "");

    const mdparser parser(source.text(), options);
    for (const auto* filters : k % 2 ? std::array{&headings, &plain} : std::array{&plain, &headings})
      EXPECT_EQ(spans(cache.matches(U"part", *filters)), spans(panel::source_matches(parser, U"part", *filters)));
    EXPECT_EQ(labels(cache.outline()), labels(panel::outline_items(parser)));
    EXPECT_TRUE(cache.matches(U"").empty());
  }
}

// The outline and the dialog's lines of an edited text come from the reader's
// rendering brought up to date by a splice, or from a parse when there is none.
TEST_F(ReaderCache, OutlineOfAnEditedTextWithAndWithoutARendering) {
  auto expect_fresh_outline = [&] {
    const mdparser parser(source.text(), options);
    EXPECT_EQ(labels(cache.outline()), labels(panel::outline_items(parser)));
    const auto lines = cache.outline_lines();
    const auto want = panel::outline_lines(parser);
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(lines[k].label, want[k].label) << k;
  };
  expect_fresh_outline();  // never rendered: a parse
  EXPECT_FALSE(cache.current());
  ASSERT_TRUE(cache.update(true));
  source.edit(0, 0, U"# Brand new\n\n");
  expect_fresh_outline();
  // The outline's splice brought the reader up to date too.
  EXPECT_TRUE(cache.current());
  EXPECT_EQ(difference_from_fresh(), "");
}

// A long rendering goes into a reader never shown a piece at a time: each
// piece whole characters of at most the bytes asked for (at least one
// character), each put in where the last one ended, in order.
TEST_F(ReaderCache, FillScheduleGoesInOrderInWholeCharacters) {
  ASSERT_TRUE(cache.prepare(U"", {}));
  EXPECT_TRUE(cache.busy());
  ASSERT_TRUE(job_done());
  cache.take_job(true, 40);
  ASSERT_TRUE(cache.filling());
  EXPECT_TRUE(cache.busy());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].inserted, "");  // the span is cleared first

  const std::size_t sizes[] = {1, 7, 3, 40, 2};  // 1 and 2 are less than an emoji or an accent
  std::size_t next = calls[0].pos;
  for (std::size_t k = 0; cache.filling(); ++k) {
    ASSERT_LT(k, 10'000u);
    const std::size_t max = sizes[k % std::size(sizes)];
    const std::size_t before = calls.size();
    const bool done = cache.fill_step(max);
    ASSERT_EQ(calls.size(), before + 1);
    const replace_call& c = calls.back();
    EXPECT_EQ(c.pos, next);
    EXPECT_EQ(c.removed, 0u);
    EXPECT_FALSE(c.inserted.empty());
    EXPECT_TRUE(c.inserted.size() <= max || text::from_utf8(c.inserted).size() == 1) << c.inserted;
    next += text::from_utf8(c.inserted).size();
    EXPECT_EQ(done, !cache.filling());
  }
  EXPECT_FALSE(cache.busy());
  EXPECT_TRUE(cache.current());
  EXPECT_EQ(difference_from_fresh(), "");
}

// An edit while the reader is half filled: the rest goes in before the splice,
// so the control ends as a fresh parse of the edited text.
TEST_F(ReaderCache, SpliceAfterAnEditFinishesTheFillFirst) {
  ASSERT_TRUE(cache.prepare(U"", {}));
  ASSERT_TRUE(job_done());
  cache.take_job(true, 50);
  ASSERT_TRUE(cache.fill_step(50) == false);
  source.edit(source.text().find(U"Part 2"), 0, U"\U0001F600 ");
  EXPECT_FALSE(cache.current());
  ASSERT_TRUE(cache.update(false));
  EXPECT_FALSE(cache.filling());
  EXPECT_EQ(difference_from_fresh(), "");
}

// The worker's rendering of a text edited since it started: taken when the
// reader has nothing the edits can be spliced into, never taken while the
// reader is on screen, and in either case the next update shows the text as
// it is.
TEST_F(ReaderCache, WorkerRenderingOfAnOlderText) {
  const std::set<std::u32string> headings{U"Headings"};
  for (const bool to_reader : {true, false}) {
    SCOPED_TRACE(to_reader ? "reader hidden" : "reader on screen");
    source.set_whole(sample(6));
    // The worker also finds the last query's matches, in the text it renders.
    ASSERT_TRUE(cache.prepare(U"part", headings));
    EXPECT_FALSE(cache.prepare(U"", {}));  // one worker at a time
    source.edit(0, 0, U"# Typed meanwhile\n\n");
    ASSERT_TRUE(job_done());
    const std::u32string before = shown;
    cache.take_job(to_reader, std::nullopt);
    EXPECT_FALSE(cache.busy());
    EXPECT_FALSE(cache.current());
    if (to_reader)
      EXPECT_EQ(shown, velmora::testing::render_whole(source.text().substr(19), options).reader_text);
    else
      EXPECT_EQ(shown, before);
    EXPECT_EQ(spans(cache.matches(U"part", headings)),
              spans(panel::source_matches(mdparser(source.text(), options), U"part", headings)));
    EXPECT_EQ(cache.update(false), to_reader);  // a splice into it, or only a whole rendering
    ASSERT_TRUE(cache.update(true));
    EXPECT_EQ(difference_from_fresh(), "");
  }
}

// With a reader to splice into, the pause splices instead of parsing, unless
// the last find's structure filters need the worker's parse.
TEST_F(ReaderCache, PrepareSplicesUnlessAFilteredFindNeedsAParse) {
  ASSERT_TRUE(cache.update(true));
  EXPECT_FALSE(cache.prepare(U"", {}));  // already current
  source.edit(0, 0, U"x");
  EXPECT_FALSE(cache.prepare(U"part", {U"All text"}));
  EXPECT_TRUE(cache.current());
  EXPECT_EQ(difference_from_fresh(), "");

  source.edit(0, 0, U"## part two\n\n");
  ASSERT_TRUE(cache.prepare(U"part", {U"Headings"}));
  ASSERT_TRUE(job_done());
  cache.take_job(true, std::nullopt);
  EXPECT_TRUE(cache.current());
  EXPECT_EQ(difference_from_fresh(), "");
  EXPECT_EQ(spans(cache.matches(U"part", {U"Headings"})),
            spans(panel::source_matches(mdparser(source.text(), options), U"part", {U"Headings"})));
}

// The reader options change while a rendering is made or shown: a rendering
// made under the old ones is never spliced, never put into the control and
// never counted current, whichever way it would come in (the worker taken,
// an update waiting for the worker, the pause's splice).
TEST_F(ReaderCache, ARenderingUnderOtherOptionsIsNeverSplicedOrShown) {
  // The worker starts on a reader never shown; the options change, and the
  // text too, before its rendering is taken.
  ASSERT_TRUE(cache.prepare(U"", {}));
  options.show_headings = false;
  source.edit(source.text().find(U"bold"), 0, U"very ");
  ASSERT_TRUE(job_done());
  cache.take_job(true, std::nullopt);
  EXPECT_EQ(shown, U"");
  EXPECT_FALSE(cache.current());
  EXPECT_FALSE(cache.update(false));
  EXPECT_EQ(shown, U"");

  // Another worker, and the options change again: an update that may not
  // render the whole text does not wait for it and shows nothing.
  ASSERT_TRUE(cache.prepare(U"", {}));
  options.show_lists = false;
  ASSERT_TRUE(job_done());
  EXPECT_FALSE(cache.update(false));
  EXPECT_EQ(shown, U"");
  EXPECT_FALSE(cache.current());
  ASSERT_TRUE(cache.update(true));
  EXPECT_EQ(difference_from_fresh(), "");
  cache.take_job(true, std::nullopt);
  EXPECT_EQ(difference_from_fresh(), "");

  // The reader on screen, an edit typed and the options changed: the pause
  // renders the whole text on the worker instead of splicing the edit into a
  // rendering under the old options.
  source.edit(0, 0, U"# A *new* heading\n\n");
  options.show_formatting = false;
  EXPECT_TRUE(cache.prepare(U"", {}));
  EXPECT_FALSE(cache.current());
  ASSERT_TRUE(job_done());
  cache.take_job(true, std::nullopt);
  EXPECT_TRUE(cache.current());
  EXPECT_EQ(difference_from_fresh(), "");
}

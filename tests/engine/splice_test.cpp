// Splicing the rendering of an edited stretch into the previous rendering
// must give exactly what a fresh rendering of the whole text gives.
#include <gtest/gtest.h>

#include <random>

#include "engine/splice.hpp"
#include "support/splice_check.hpp"
#include "support/u.hpp"

namespace velmora {
namespace {

using testing::render_whole;
using testing::rendering_difference;
using testing::S;
using testing::splice_into;
using testing::U;

// `old` edited by replacing [pos, pos + removed) with `inserted`.
struct edit {
  // The whole text after the edit.
  std::u32string text;
  // The edit as counts of UTF-32 characters: where it starts, how many it removed and how many it
  // inserted, as filled in by replace below.
  text_change change;
};

// Builds the edited text as prefix, then inserted, then the rest after the removed stretch; pos +
// removed must not pass old.size(), or substr throws. Example: old "abcdef", pos 2, removed 3,
// inserted "X" gives "abXf" and the change {2, 3, 1}.
edit replace(const std::u32string& old, std::size_t pos, std::size_t removed, std::u32string_view inserted) {
  std::u32string t = old.substr(0, pos);
  t += inserted;
  t += old.substr(pos + removed);
  return {t, {pos, removed, inserted.size()}};
}

// Each case renders `before` whole and splices the edit into that rendering. When the splice is
// taken, the result must equal a fresh rendering of the edited text. When it is refused, the kept
// rendering must be left exactly as it was.
TEST(Splice, EditsThatReachBeyondTheirBlocks) {
  struct Case {
    const char* name;
    const char* before;
    const char* find;     // the edit goes where this first stands
    std::size_t removed;  // characters removed there
    const char* inserted;
    bool spliced;  // whether a splice serves, or only a whole rendering does
  };
  const Case cases[] = {
      {"a word in a paragraph", "# A\n\nsome text\n\n- x\n\nend\n", "text", 0, "more ", true},
      {"a new heading line", "one\n\ntwo\n\nthree\n", "two", 0, "# ", true},
      {"an unclosed fence", "one\n\ntwo\n\nthree\n\nfour\n", "two", 0, "```\n", true},
      {"a fence closed later", "one\n\n```\ncode\n```\n\ntwo\n\nthree\n", "one", 0, "```\n", true},
      {"a comment that pairs far on", "a\n\nb\n\nc -->\n\nd\n", "b", 0, "<!-- ", true},
      {"a comment opening removed", "a\n\n<!-- b\n\nc -->\n\nd\n\ne\n", "<!--", 4, "", true},
      {"a closing that steals a later pairing", "<!-- a\n\nb\n\nc -->\n\nd -->\n\ne\n", "c -->", 5, "c", true},
      {"a list that goes on past the blank lines", "- a\n\nb\n\n- c\n\nd\n", "b", 1, "- b", true},
      {"a list item ended", "- a\n\n- b\n\n- c\n\nd\n", "- b", 2, "", true},
      {"a numbered list renumbered", "1. a\n2. b\n\n3. c\n\ntext\n", "2.", 2, "7.", true},
      {"a table row", "| a | b |\n|---|---|\n| 1 | 2 |\n\npara\n", "1 |", 1, "x", true},
      {"a line that makes a table", "a | b\n\nc\n\nd\n", "a | b\n", 0, "x | y\n--- | ---\n", true},
      {"a quote joined", "> a\n\n> b\n\nc\n", "\n\n> b", 1, "", true},
      {"a reference definition", "para\n\n[x]: http://a\n\n[y](http://b)\n", "[x]", 0, "[x]: u\n", true},
      {"text beyond ASCII", "caf\xC3\xA9\n\n\xF0\x9F\x8E\x89 party\n\nend\n", "party", 0, "\xE4\xB8\xAD ", true},
      {"a blank line removed", "a\n\nb\n\nc\n", "\n\nb", 1, "", true},
      {"at the very start", "a\n\nb\n", "a", 0, "# ", true},
      {"at the very end", "a\n\nb", "b", 1, "b\n\n- c", true},
  };
  for (const auto& c : cases) {
    const std::u32string before = U(c.before);
    // U turns the UTF-8 literals into UTF-32, so pos counts code points: in the non-ASCII case the
    // é and the emoji each count as one character before "party".
    const std::size_t pos = before.find(U(c.find));
    ASSERT_NE(pos, std::u32string::npos) << c.name;
    const edit e = replace(before, pos, c.removed, U(c.inserted));
    auto r = render_whole(before, mdparser::DEFAULT_READER_OPTIONS);
    // splice_into updates r in place and returns whether it spliced; that result must match the
    // case's `spliced`.
    EXPECT_EQ(splice_into(r, e.text, e.change, mdparser::DEFAULT_READER_OPTIONS), c.spliced) << c.name;
    EXPECT_EQ(rendering_difference(r, c.spliced ? render_whole(e.text, mdparser::DEFAULT_READER_OPTIONS)
                                                : render_whole(before, mdparser::DEFAULT_READER_OPTIONS)),
              "")
        << c.name;
  }
}

// Applies 1 to 4 random edits to a 20-character string and folds them into one change. The folded
// change must describe the whole difference: the text before it and the text after it are
// unchanged. The fixed seed makes every run the same.
TEST(Splice, FoldedEditsSpanWhatChanged) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    const std::u32string old = U"0123456789abcdefghij";
    std::u32string now = old;
    std::optional<text_change> folded;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      // pos may equal the size, which makes the edit an insertion at the end.
      const std::size_t pos = rng() % (now.size() + 1);
      // Removal is clipped so it never runs past the end of the current text.
      const std::size_t removed = std::min<std::size_t>(rng() % 4, now.size() - pos);
      const std::u32string inserted(rng() % 4, U'#');
      now = replace(now, pos, removed, inserted).text;
      const text_change e{pos, removed, inserted.size()};
      // The first edit starts the fold; each later one is folded on in the order it was applied.
      folded = folded ? fold_change(*folded, e) : e;
    }
    const text_change& f = *folded;
    ASSERT_LE(f.pos + f.removed, old.size());
    ASSERT_LE(f.pos + f.inserted, now.size());
    // The unchanged characters must count the same on both sides; e.g. old 20 with removed 5 and
    // now 18 with inserted 3 leaves 15 on each side.
    ASSERT_EQ(old.size() - f.removed, now.size() - f.inserted);
    EXPECT_EQ(old.substr(0, f.pos), now.substr(0, f.pos));
    EXPECT_EQ(old.substr(f.pos + f.removed), now.substr(f.pos + f.inserted));
  }
}

// Documents built of the lines the parser treats apart, edited at random by
// the pieces of markup that move block boundaries.
class random_documents {
 public:
  // Seeded, so a failing document and its edits can be reproduced.
  explicit random_documents(unsigned seed) : rng_(seed) {}

  // Lines are joined with '\n' and there is no final newline; five of the 35 entries are empty, so
  // about one drawn line in seven is blank.
  std::u32string document(std::size_t lines) {
    static const char* const LINES[] = {
        "", "", "", "", "", "plain words here", "more **bold** and _it_ text", "# Heading", "## Sub *x*",
        "- item", "  - nested", "* star", "1. one", "2) two", "10. ten", "```", "~~~", "code line",
        "<!-- note", "-->", "a <!-- b --> c", "| a | b |", "|---|---|", "| 1 | 2 |", "> quote",
        ">", "[x]: http://x.org", "[link](http://e.com \"t\")", "***", "---", "caf\xC3\xA9 \xE4\xB8\xAD",
        "\xF0\x9F\x8E\x89 emoji", "<b>html</b>", "   ", "\t- tab item"};
    std::u32string out;
    for (std::size_t k = 0; k < lines; ++k) {
      if (k) out += U'\n';
      out += U(LINES[rng_() % std::size(LINES)]);
    }
    return out;
  }

  // The position is drawn from [0, size], so inserting at the end can happen. About one edit in
  // three removes up to 7 characters, clipped at the end. Half of those removals insert nothing;
  // every other edit inserts one piece.
  edit change(const std::u32string& text) {
    static const char* const PIECES[] = {
        "\n", "\n\n", "x", "word ", "#", "# ", "- ", "1. ", "```", "```\n", "~~~\n", "<!--", "-->", "|",
        " | ", "|---|", "> ", "[x]: url", "*", "**", "_", "[", "](", ")", "\xC3\xA9", "\xF0\x9F\x8E\x89", "\t",
        "  ", "---\n"};
    const std::size_t pos = rng_() % (text.size() + 1);
    const std::size_t removed = rng_() % 3 == 0 ? std::min<std::size_t>(rng_() % 8, text.size() - pos) : 0;
    const std::u32string inserted = removed && rng_() % 2 ? U"" : U(PIECES[rng_() % std::size(PIECES)]);
    return replace(text, pos, removed, inserted);
  }

  // Hands out the same generator's values, so the test's own choices also follow the seed.
  unsigned next() { return rng_(); }

 private:
  std::mt19937 rng_;
};

// Runs 200 documents, cycling through four option sets, with 40 edits on each. Every third
// document has 200 lines and the rest have 25. The rendering is carried from step to step, so a
// wrong splice also shows up in later steps.
TEST(Splice, RandomEditsMatchAWholeRendering) {
  random_documents gen(2026);
  // All three flags on, then each option set with one of the three flags off.
  const ReaderOptions all_options[] = {
      {true, true, true}, {false, true, true}, {true, false, true}, {true, true, false}};
  int spliced = 0;
  int edits = 0;
  for (int doc = 0; doc < 200; ++doc) {
    const ReaderOptions& options = all_options[doc % 4];
    std::u32string text = gen.document(doc % 3 == 0 ? 200 : 25);
    auto kept = render_whole(text, options);
    for (int step = 0; step < 40; ++step) {
      // Sometimes several edits reach the reader at once.
      edit e = gen.change(text);
      text_change folded = e.change;
      // One step in four also draws a further count of 0 to 3 edits. Each one is applied to the
      // already edited text and folded, so the splice receives a single change covering all of
      // them.
      for (unsigned more = gen.next() % 4 == 0 ? gen.next() % 4 : 0; more > 0; --more) {
        edit next = gen.change(e.text);
        folded = fold_change(folded, next.change);
        e.text = std::move(next.text);
      }
      const auto fresh = render_whole(e.text, options);
      ++edits;
      if (splice_into(kept, e.text, folded, options)) {
        ++spliced;
        const std::string diff = rendering_difference(kept, fresh);
        ASSERT_EQ(diff, "") << "document " << doc << ", step " << step << "\nbefore:\n"
                            << S(text) << "\n--- after:\n"
                            << S(e.text);
      } else {
        // After a refusal the kept rendering becomes the fresh one, so the next step starts from a
        // correct rendering.
        kept = fresh;
      }
      text = std::move(e.text);
    }
  }
  // Most edits are spliced, not rendered whole.
  EXPECT_GT(spliced, edits / 2) << spliced << " of " << edits;
}

}  // namespace
}  // namespace velmora

// The Markdown engine on any text: the blocks tile the source, every source
// offset finds its block, the reader objects lie inside the reader text in
// view order, and every reader offset inside an object finds an object;
// taking the reader document from a parser gives the same document.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "engine/mdparser.hpp"
#include "fuzz_check.hpp"
#include "reader_options.hpp"
#include "text/utf8.hpp"

using namespace velmora;

namespace {

bool ends_before_line_feed(const std::string& kind) {
  return kind == "blank" || kind == "heading" || kind == "rule";
}

// Offsets to probe: all of them in a short text, an even spread in a long one.
template <typename F>
void probe(std::size_t last, F&& fn) {
  const std::size_t step = last < 512 ? 1 : last / 256;
  for (std::size_t pos = 0; pos <= last; pos += step) fn(pos);
  fn(last);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const ReaderOptions options = consume_reader_options(in);
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const mdparser parser(text::from_utf8_lossy(bytes), options);
  const std::u32string& text = parser.text;
  const std::size_t n = text.size();

  // Blocks tile the text line by line.
  std::size_t expected_start = 0;
  for (const mdobject& block : parser.objects) {
    FUZZ_CHECK(block.start == expected_start);
    FUZZ_CHECK(block.start <= block.end);
    if (ends_before_line_feed(block.type)) {
      FUZZ_CHECK(block.end == n || text[block.end] == U'\n');
      expected_start = block.end + 1;
    } else {
      FUZZ_CHECK(block.end == n + 1 || (block.end <= n && block.end > 0 && text[block.end - 1] == U'\n'));
      expected_start = block.end;
    }
  }
  FUZZ_CHECK(parser.objects.empty() ? n == 0 : expected_start >= n);

  probe(n, [&](std::size_t pos) {
    const mdobject* block = parser.object_at_markdown_pos(pos);
    FUZZ_CHECK(block != nullptr);
    FUZZ_CHECK(block->start <= pos && pos <= block->end);
  });

  const auto document = parser.reader_document();
  const std::u32string reader_text = document.first.str();
  const mdview& view = document.second;
  for (std::size_t k = 0; k < view.objects.size(); ++k) {
    const mdobject& o = view.objects[k];
    FUZZ_CHECK(o.start <= o.end && o.end <= reader_text.size());
    if (k > 0) {
      const mdobject& p = view.objects[k - 1];
      FUZZ_CHECK(p.start < o.start || (p.start == o.start && p.end <= o.end));
    }
    const auto from = o.extra.integer(extra_key::source_start);
    const auto to = o.extra.integer(extra_key::source_end);
    FUZZ_CHECK(from.has_value() == to.has_value());
    if (from) FUZZ_CHECK(0 <= *from && *from <= *to && static_cast<std::size_t>(*to) <= n + 1);
  }
  probe(reader_text.size(), [&](std::size_t pos) {
    const bool covered = std::any_of(view.objects.begin(), view.objects.end(),
                                     [&](const mdobject& o) { return o.start <= pos && pos <= o.end; });
    const mdobject* found = view.object_at_pos(pos);
    FUZZ_CHECK((found != nullptr) == covered);
    if (found) FUZZ_CHECK(found->start <= pos && pos <= found->end);
  });
  (void)parser.readtext();

  // Taking the reader document gives the same one and leaves the blocks' texts as they were.
  mdparser taker(text, options);
  const auto [taken_text, taken_view] = taker.take_reader_document();
  FUZZ_CHECK(taken_text == document.first);
  FUZZ_CHECK(taken_view.objects.size() == view.objects.size());
  for (std::size_t k = 0; k < view.objects.size(); ++k) {
    const mdobject& a = view.objects[k];
    const mdobject& b = taken_view.objects[k];
    FUZZ_CHECK(a.type == b.type && a.start == b.start && a.end == b.end && a.text == b.text);
  }
  FUZZ_CHECK(taker.objects.size() == parser.objects.size());
  for (std::size_t k = 0; k < parser.objects.size(); ++k)
    FUZZ_CHECK(taker.objects[k].text == parser.objects[k].text);

  // Dropping the source first gives the same again, link targets included.
  mdparser dropper(text, options);
  const auto [dropped_text, dropped_view] = dropper.take_reader_document(mdparser::source_after::dropped);
  FUZZ_CHECK(dropped_text == document.first && dropper.text.empty());
  FUZZ_CHECK(dropped_view.objects.size() == view.objects.size());
  for (std::size_t k = 0; k < view.objects.size(); ++k) {
    const mdobject& a = view.objects[k];
    const mdobject& b = dropped_view.objects[k];
    FUZZ_CHECK(a.type == b.type && a.start == b.start && a.end == b.end && a.text == b.text);
    const auto* ta = a.extra.text(extra_key::target);
    const auto* tb = b.extra.text(extra_key::target);
    FUZZ_CHECK((ta == nullptr) == (tb == nullptr) && (!ta || *ta == *tb));
  }
  for (std::size_t k = 0; k < parser.objects.size(); ++k)
    FUZZ_CHECK(dropper.objects[k].text == parser.objects[k].text);
  return 0;
}

// Rendering the reader text and finding the span a new rendering changes.
#include "panel/reader_render.hpp"

#include <algorithm>
#include <tuple>

#include "text/utf8.hpp"

namespace velmora::panel {
namespace {

using text::count_code_points;
using text::is_continuation;

reader_rendering render(std::u32string source, const ReaderOptions& options, const find_query* query,
                        std::optional<std::vector<DocumentMatch>>* matches) {
  reader_rendering out;
  // The parser goes as soon as its parts are taken: the parse is many times
  // the text's size. The UTF-8 copy is made after it has gone.
  text::shared_text wide;
  {
    mdparser parser(std::move(source), options);
    // Without a query nothing reads the source after the rendering.
    std::tie(wide, out.view) = parser.take_reader_document(query ? mdparser::source_after::kept
                                                                 : mdparser::source_after::dropped);
    out.blocks = block_spans(parser);
    if (query) *matches = source_matches(parser, query->text, query->filters);
  }
  out.text = std::string(wide.utf8());
  return out;
}

// What a splice after the next edit needs of a whole rendering.
reader_rendering render_spliceable(std::u32string source, const ReaderOptions& options, const find_query* query,
                                   std::optional<std::vector<DocumentMatch>>* matches) {
  auto comments = comment_ranges(source);
  reader_rendering out = render(std::move(source), options, query, matches);
  out.comments = std::move(comments);
  out.placed = place_in_reader(out.blocks, out.view);
  return out;
}

}  // namespace

reader_rendering render_reader(std::u32string source, const ReaderOptions& options) {
  return render_spliceable(std::move(source), options, nullptr, nullptr);
}

rendering_job::rendering_job(std::u32string source, const ReaderOptions& options, std::optional<find_query> query)
    : thread_([this, source = std::move(source), options, query = std::move(query)]() mutable {
        try {
          result_ = render_spliceable(std::move(source), options, query ? &*query : nullptr, &found_);
        } catch (...) {
          error_ = std::current_exception();
        }
        done_.store(true, std::memory_order_release);
      }) {}

rendering_job::~rendering_job() {
  if (thread_.joinable()) thread_.join();
}

reader_rendering rendering_job::take() {
  if (thread_.joinable()) thread_.join();
  if (error_) std::rethrow_exception(error_);
  matches = std::move(found_);
  return std::move(*result_);
}

std::optional<utf8_change> changed_span(std::string_view before, std::string_view after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t head = static_cast<std::size_t>(
      std::mismatch(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(shorter), after.begin()).first -
      before.begin());
  if (head == before.size() && head == after.size()) return std::nullopt;
  // Back to the first byte of the character the texts part in.
  while (head > 0 && ((head < before.size() && is_continuation(before[head])) ||
                      (head < after.size() && is_continuation(after[head]))))
    --head;
  std::size_t tail = 0;
  const std::size_t room = shorter - head;
  while (tail < room && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  // The common end starts on a character's first byte in both texts.
  while (tail > 0 && is_continuation(after[after.size() - tail])) --tail;
  utf8_change c;
  c.byte_pos = head;
  c.byte_removed = before.size() - head - tail;
  c.byte_inserted = after.size() - head - tail;
  c.pos = count_code_points(before.substr(0, head));
  c.removed = count_code_points(before.substr(head, c.byte_removed));
  return c;
}

}  // namespace velmora::panel

namespace velmora::panel {

std::size_t utf8_head(std::string_view s, std::size_t max_bytes) {
  std::size_t n = std::min(s.size(), std::max<std::size_t>(max_bytes, 1));
  // Back to the first byte of a character, or on past the first one.
  while (n < s.size() && n > 0 && is_continuation(s[n])) --n;
  if (n == 0)
    for (n = 1; n < s.size() && is_continuation(s[n]);) ++n;
  return n;
}

std::size_t utf8_offset(std::string_view s, std::size_t n, std::size_t from, std::size_t n_from) {
  std::size_t i = from;
  for (std::size_t k = n_from; k < n && i < s.size(); ++k) {
    ++i;
    while (i < s.size() && is_continuation(s[i])) ++i;
  }
  return i;
}

std::optional<spliced_reader> splice_reader(std::string& text, mdview& view, std::vector<block_span>& blocks,
                                            std::vector<std::pair<std::size_t, std::size_t>>& comments,
                                            std::u32string_view source, const text_change& change,
                                            const ReaderOptions& options) {
  // The reader text ends with the last block's rendering, which every
  // later blank block's place records.
  const rendered_state state{&blocks, &view.objects, blocks.empty() ? 0 : blocks.back().reader_end, &comments};
  auto splice = plan_splice(state, source, change, options);
  if (!splice) return std::nullopt;
  const std::size_t from = utf8_offset(text, splice->reader_pos);
  const std::size_t to = utf8_offset(text, splice->reader_pos + splice->reader_removed, from, splice->reader_pos);
  std::string inserted = text::to_utf8(splice->reader_inserted);
  spliced_reader out;
  // The control takes only what differs, often much less than the blocks.
  if (auto c = changed_span(std::string_view(text).substr(from, to - from), inserted)) {
    out.inserted = inserted.substr(c->byte_pos, c->byte_inserted);
    c->pos += splice->reader_pos;
    c->byte_pos += from;
    out.change = c;
  }
  text.replace(from, to - from, inserted);
  comments = std::move(splice->comments);
  apply_splice(*splice, blocks, view.objects);
  return out;
}

}  // namespace velmora::panel

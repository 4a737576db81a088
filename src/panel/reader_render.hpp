// The reader's rendering of a source text, made apart from any control so it
// can be made ahead of time, and the one span in which a new reader text
// differs from the one a control shows: replacing only that span keeps the
// text view's layout of every other line.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/mdparser.hpp"
#include "engine/mdview.hpp"
#include "panel/caret_map.hpp"
#include "panel/find_match.hpp"

namespace velmora::panel {

// What a fresh parse gives the reader: its text (UTF-8, as the text view
// takes it), its objects and the source blocks that map carets into it,
// with what a rendering after an edit is spliced by: the source's comment
// ranges, and whether the blocks found their places in the reader text.
struct reader_rendering {
  std::string text;
  mdview view;
  std::vector<block_span> blocks;
  std::vector<std::pair<std::size_t, std::size_t>> comments;
  bool placed = false;
};

reader_rendering render_reader(std::u32string source, const ReaderOptions& options);

// A query whose matches are found from the same parse.
struct find_query {
  std::u32string text;
  std::set<std::u32string> filters;
};

// render_reader on a thread of its own. The thread touches nothing but the
// job; the owner takes the result, or the destructor waits for the thread.
class rendering_job {
 public:
  rendering_job(std::u32string source, const ReaderOptions& options,
                std::optional<find_query> query = std::nullopt);
  ~rendering_job();
  rendering_job(const rendering_job&) = delete;
  rendering_job& operator=(const rendering_job&) = delete;

  // True once take() will not wait.
  bool ready() const { return done_.load(std::memory_order_acquire); }
  // Waits for the thread; rethrows what the rendering threw. Once only.
  reader_rendering take();
  // The query's matches (source_matches), once take() has returned.
  std::optional<std::vector<DocumentMatch>> matches;

 private:
  std::atomic<bool> done_{false};
  std::optional<reader_rendering> result_;
  std::optional<std::vector<DocumentMatch>> found_;
  std::exception_ptr error_;
  std::thread thread_;
};

// Where `after` differs from `before`, both UTF-8: code point counts for the
// control, byte counts for slicing. Never splits a character.
struct utf8_change {
  std::size_t pos = 0;          // code points before the change
  std::size_t removed = 0;      // code points of `before` replaced
  std::size_t byte_pos = 0;     // bytes before the change (in both texts)
  std::size_t byte_removed = 0;
  std::size_t byte_inserted = 0;  // bytes of `after` that take their place
  bool operator==(const utf8_change&) const = default;
};

// Nothing when the texts are equal.
std::optional<utf8_change> changed_span(std::string_view before, std::string_view after);

// The bytes of the longest head of a UTF-8 text that holds only whole
// characters and at most `max_bytes` of them, but at least one character.
std::size_t utf8_head(std::string_view s, std::size_t max_bytes);

// The byte offset of the code point `n` of a UTF-8 text, counted on from
// byte `from`, which is the start of code point `n_from` (clamped to the end).
std::size_t utf8_offset(std::string_view s, std::size_t n, std::size_t from = 0, std::size_t n_from = 0);

// Splices the rendering of `source`, which differs from the text the reader
// was rendered from by `change`, into the reader's text, objects, blocks and
// comment ranges. What the reader control must take comes back: the span of
// the old text that changed (none when the text stayed the same) and its
// new UTF-8 text. Nothing, with all left as it was, when only a whole
// rendering will do.
struct spliced_reader {
  std::optional<utf8_change> change;
  std::string inserted;
};
std::optional<spliced_reader> splice_reader(std::string& text, mdview& view, std::vector<block_span>& blocks,
                                            std::vector<std::pair<std::size_t, std::size_t>>& comments,
                                            std::u32string_view source, const text_change& change,
                                            const ReaderOptions& options);

}  // namespace velmora::panel

// What a tab works out from its source text with one set of reader options,
// kept while neither changes: the reader's rendering (its text, objects and
// the source blocks that map carets into it), the last find's matches and
// the outline. A repeated mode switch, find next or outline then costs no
// new parse, and after an edit the reader's rendering is brought up to date
// by a splice where one will do.
//
// It also runs the rendering made ahead of time on a worker, and puts a long
// rendering into a reader that was never shown a piece at a time. It knows
// no control: every change of the reader's text goes through `replace`, and
// the caller decides when to poll the worker and when to fill the next piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/mdparser.hpp"
#include "engine/mdview.hpp"
#include "panel/caret_map.hpp"
#include "panel/find_match.hpp"
#include "panel/outline_tree.hpp"
#include "panel/reader_render.hpp"
#include "panel/text_source.hpp"

namespace velmora::panel {

class reader_cache {
 public:
  struct hooks {
    // The text everything is worked out from. Asked for on every use, so
    // the cache can be made before its source.
    std::function<const text_source&()> source;
    // The reader options every rendering and parse is made with.
    std::function<const ReaderOptions&()> options;
    // Puts the UTF-8 `inserted` into the reader control's text in place of
    // `removed` code points at `pos`.
    std::function<void(std::size_t pos, std::size_t removed, std::string_view inserted)> replace;
    // Called after a whole parse, which leaves many times the text's size
    // free but still resident.
    std::function<void()> free_memory;
  };

  explicit reader_cache(hooks hooks);
  reader_cache(const reader_cache&) = delete;
  reader_cache& operator=(const reader_cache&) = delete;

  // The reader's rendering as it stands: the control's text (UTF-8), its
  // objects, and the source blocks with whether they know their places in
  // the reader text.
  const std::string& text() const { return reader_text_; }
  const mdview& view() const { return reader_view_; }
  const std::vector<block_span>& blocks() const { return reader_blocks_; }
  bool placed() const { return reader_placed_; }

  // Whether the reader's rendering is of the text and options as they are now.
  bool current() const;
  // Brings the reader's rendering to the text as it is now: the worker's
  // rendering of it, a splice, or (with `whole`) a rendering of the whole
  // text. False, with nothing rendered, when only a whole rendering would
  // do and `whole` is false.
  bool update(bool whole);

  // The rendering made ahead of time, at most one at a time. Unless the
  // reader is current or a worker runs, brings the reader up to date by a
  // splice or, where only a whole rendering will do (or the last find's
  // structure filters need a parse), starts a worker on a copy of the text;
  // the worker also finds `find_text`'s matches. True when it started one.
  bool prepare(std::u32string_view find_text, const std::set<std::u32string>& find_filters);
  bool job_running() const { return job_ != nullptr; }
  // True once taking the worker's rendering will not wait.
  bool job_ready() const { return job_ && job_->ready(); }
  // Takes what the worker made. The reader takes it at once when `to_reader`
  // and it is of the text as it now is, or the edits since can be spliced
  // into it while the reader's own rendering cannot take them; with a
  // `fill_piece`, a changed span longer than that goes in a piece at a time.
  void take_job(bool to_reader, std::optional<std::size_t> fill_piece);
  // A worker is running, or a rendering is still going into the reader.
  bool busy() const { return job_ != nullptr || fill_.has_value(); }

  // The fill schedule: the pieces of a rendering not yet in the reader.
  bool filling() const { return fill_.has_value(); }
  // Puts in at most `max_bytes` of whole characters (at least one); true,
  // with the schedule ended, once all of it is in.
  bool fill_step(std::size_t max_bytes);
  // Puts in all that is left.
  void finish_fill();

  // The matches of a find in the text as it is now. Good until the next call.
  const std::vector<DocumentMatch>& matches(std::u32string_view query,
                                            const std::set<std::u32string>& filters = {}) const;
  // The outline entries of the text as it is now, from a rendering of it
  // where there is one (the reader's, spliced first), else from a parse.
  // Good until the next call.
  const std::vector<outline_entry>& outline();
  // The same as the outline dialog shows them. Only a parse's entries are
  // kept: the rendering's are made again on every call.
  std::vector<outline_line> outline_lines();

 private:
  struct text_stamp {
    std::uint64_t revision = 0;
    ReaderOptions options;
    bool operator==(const text_stamp&) const = default;
  };
  text_stamp stamp() const;
  const text_source& source() const { return hooks_.source(); }
  std::u32string source_text() const { return std::u32string(source().text_view()); }

  // `fill_piece` as for take_job.
  void show(reader_rendering rendering, std::optional<std::size_t> fill_piece = std::nullopt);
  // Renders only the blocks the edits since the reader's rendering can have
  // changed and splices them in; false when only a whole rendering will do.
  bool splice();
  // Frees the reader's objects and blocks once the options have moved on
  // from them, or the edits since are no longer known: nothing reads them
  // before the reader is rendered anew. Its text stays, to find what the
  // next rendering changes.
  void drop_stale();
  // Whether a rendering made from `made` can be spliced to the text as it
  // is now, and whether the reader's own can.
  bool spliceable_from(const text_stamp& made) const;
  bool reader_spliceable() const;
  // Waits for the worker and takes what it made; its find matches go into
  // their cache while the text is still the one they were found in.
  std::optional<reader_rendering> collect_job();
  // The blocks and objects of a rendering of the current text, the reader's
  // brought up to date by a splice where it can be; nothing without one.
  std::optional<std::pair<const std::vector<block_span>*, const mdview*>> current_rendering();
  // Keeps the outline entries of a parse of the current text.
  void parse_outline(const text_stamp& now);

  hooks hooks_;

  // The stamp of the rendering the reader holds; while the options stay the
  // same it is kept after the text changes, since the rendering of the
  // changed text is spliced into it.
  std::optional<text_stamp> reader_stamp_;
  std::string reader_text_;
  mdview reader_view_;
  std::vector<block_span> reader_blocks_;
  // The comment ranges of the source the reader was rendered from: what a
  // splice needs besides the placed blocks.
  std::vector<std::pair<std::size_t, std::size_t>> reader_comments_;
  bool reader_placed_ = false;

  // The rest of a rendering going into the reader: its place in code points
  // and the bytes of `reader_text_` not yet put in.
  struct fill {
    std::size_t pos;
    std::string_view rest;
  };
  std::optional<fill> fill_;

  std::unique_ptr<rendering_job> job_;
  text_stamp job_stamp_;
  std::optional<find_query> job_query_;

  struct match_cache {
    text_stamp stamp;
    std::u32string query;
    std::set<std::u32string> filters;
    std::vector<DocumentMatch> matches;
  };
  mutable std::optional<match_cache> matches_;
  std::optional<std::pair<text_stamp, std::vector<outline_entry>>> outline_;
};

}  // namespace velmora::panel

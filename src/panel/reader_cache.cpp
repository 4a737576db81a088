// The reader's rendering cache: stamps, the splice, the worker, the fill
// schedule, and the find and outline caches.
#include "panel/reader_cache.hpp"

#include <exception>

#include "text/utf8.hpp"

namespace velmora::panel {

reader_cache::reader_cache(hooks hooks) : hooks_(std::move(hooks)) {}

reader_cache::text_stamp reader_cache::stamp() const { return {source().revision(), hooks_.options()}; }

bool reader_cache::current() const { return reader_stamp_ == stamp(); }

bool reader_cache::spliceable_from(const text_stamp& made) const {
  return made.options == hooks_.options() && source().change_since(made.revision).has_value();
}

bool reader_cache::reader_spliceable() const {
  return reader_stamp_ && reader_placed_ && spliceable_from(*reader_stamp_);
}

void reader_cache::drop_stale() {
  if (!reader_stamp_ || *reader_stamp_ == stamp()) return;
  const text_stamp now = stamp();
  if (reader_placed_ && reader_stamp_->options == now.options && source().change_since(reader_stamp_->revision))
    return;
  reader_stamp_.reset();
  reader_placed_ = false;
  std::vector<std::pair<std::size_t, std::size_t>>().swap(reader_comments_);
  reader_view_ = mdview();
  std::vector<block_span>().swap(reader_blocks_);
}

bool reader_cache::fill_step(std::size_t max_bytes) {
  if (!fill_) return true;
  if (!fill_->rest.empty()) {
    const std::string_view piece = fill_->rest.substr(0, utf8_head(fill_->rest, max_bytes));
    hooks_.replace(fill_->pos, 0, piece);
    fill_->pos += text::count_code_points(piece);
    fill_->rest.remove_prefix(piece.size());
  }
  if (!fill_->rest.empty()) return false;
  fill_.reset();
  return true;
}

void reader_cache::finish_fill() {
  if (fill_) fill_step(std::string::npos);
}

void reader_cache::show(reader_rendering rendering, std::optional<std::size_t> fill_piece) {
  finish_fill();
  // Only the span that differs goes into the control: the text view keeps
  // the layout of every other line.
  const std::optional<utf8_change> c = changed_span(reader_text_, rendering.text);
  reader_text_ = std::move(rendering.text);
  if (c) {
    const std::string_view inserted = std::string_view(reader_text_).substr(c->byte_pos, c->byte_inserted);
    if (fill_piece && inserted.size() > *fill_piece) {
      hooks_.replace(c->pos, c->removed, {});
      fill_.emplace(fill{c->pos, inserted});
    } else {
      hooks_.replace(c->pos, c->removed, inserted);
    }
  }
  reader_view_ = std::move(rendering.view);
  reader_blocks_ = std::move(rendering.blocks);
  reader_comments_ = std::move(rendering.comments);
  reader_placed_ = rendering.placed;
}

bool reader_cache::splice() {
  const text_stamp now = stamp();
  if (!reader_stamp_ || !reader_placed_ || reader_stamp_->options != now.options) return false;
  const std::optional<text_change> change = source().change_since(reader_stamp_->revision);
  if (!change) return false;
  finish_fill();
  std::optional<spliced_reader> spliced;
  try {
    spliced = splice_reader(reader_text_, reader_view_, reader_blocks_, reader_comments_, source().text_view(),
                            *change, now.options);
  } catch (const std::exception&) {
    // Nothing was changed before the failure: the whole rendering reports it.
  }
  if (!spliced) return false;
  if (spliced->change) hooks_.replace(spliced->change->pos, spliced->change->removed, spliced->inserted);
  return true;
}

std::optional<reader_rendering> reader_cache::collect_job() {
  std::optional<reader_rendering> rendering;
  try {
    rendering = job_->take();
  } catch (const std::exception&) {
    // Nothing is kept: rendering again where it is needed reports the failure.
  }
  if (rendering && job_->matches && job_query_ && job_stamp_ == stamp())
    matches_ = match_cache{job_stamp_, job_query_->text, job_query_->filters, std::move(*job_->matches)};
  job_.reset();
  return rendering;
}

bool reader_cache::update(bool whole) {
  const text_stamp now = stamp();
  if (reader_stamp_ == now) return true;
  drop_stale();
  // A worker that has finished this very text saves even a splice. With no
  // rendering to splice into (the reader not yet shown), the worker's
  // rendering of an earlier text is waited for and the edits since spliced
  // into it: it is further on than a whole rendering started now.
  if (job_ && (job_stamp_ == now ? job_->ready() : !reader_spliceable() && spliceable_from(job_stamp_))) {
    const text_stamp made = job_stamp_;
    if (std::optional<reader_rendering> rendering = collect_job()) {
      show(std::move(*rendering));
      reader_stamp_ = made;
    }
    hooks_.free_memory();
    if (reader_stamp_ == now) return true;
  }
  if (splice()) {
    reader_stamp_ = now;
    return true;
  }
  // The worker renders this very text: waiting for it is quicker than starting anew.
  std::optional<reader_rendering> made;
  if (job_ && job_stamp_ == now) made = collect_job();
  if (!made && !whole) return false;
  show(made ? std::move(*made) : render_reader(source_text(), now.options));
  made.reset();
  hooks_.free_memory();
  reader_stamp_ = now;
  return true;
}

bool reader_cache::prepare(std::u32string_view find_text, const std::set<std::u32string>& find_filters) {
  const text_stamp now = stamp();
  if (job_ || reader_stamp_ == now) return false;
  // A rendering that takes the edits since by a splice is brought up to date
  // here and now, in moments and without a whole parse beside it (a parse
  // needs many times the text's size); a filtered find's matches still come
  // from the worker's parse.
  if (find_text.empty() || is_plain_search(find_filters)) {
    if (splice()) {
      reader_stamp_ = now;
      // The last query's matches too, as the worker's parse would give them.
      if (!find_text.empty()) matches(find_text, find_filters);
      return false;
    }
    // Only a whole rendering will do: the kept one is no base for it.
    reader_placed_ = false;
  }
  // The old objects go before the parse, which needs many times the text's size.
  drop_stale();
  hooks_.free_memory();
  job_stamp_ = now;
  // The last query's matches come from the same parse, so a find next after the pause needs none.
  job_query_.reset();
  if (!find_text.empty()) job_query_ = find_query{std::u32string(find_text), find_filters};
  // A copy of the text the editor keeps: it also keeps that text up to date
  // for the splice after the next edit.
  job_ = std::make_unique<rendering_job>(source_text(), now.options, job_query_);
  return true;
}

void reader_cache::take_job(bool to_reader, std::optional<std::size_t> fill_piece) {
  if (!job_) return;
  std::optional<reader_rendering> rendering = collect_job();
  // The reader takes it now: the few lines that changed, or, when it was
  // never shown, the whole text a piece at a time. A rendering of a text
  // edited since is still taken when the reader has none that the next
  // switch can splice the edits into.
  const bool current = job_stamp_ == stamp();
  if (rendering && to_reader && reader_stamp_ != job_stamp_ &&
      (current || (!reader_spliceable() && spliceable_from(job_stamp_)))) {
    show(std::move(*rendering), fill_piece);
    reader_stamp_ = job_stamp_;
  }
  rendering.reset();
  hooks_.free_memory();
}

const std::vector<DocumentMatch>& reader_cache::matches(std::u32string_view query,
                                                        const std::set<std::u32string>& filters) const {
  static const std::vector<DocumentMatch> none;
  if (query.empty()) return none;
  const text_stamp now = stamp();
  if (!matches_ || matches_->stamp != now || matches_->query != query || matches_->filters != filters) {
    // The plain search reads the text alone; only the structure filters need a parse.
    matches_.reset();
    const bool plain = is_plain_search(filters);
    matches_ = match_cache{now, std::u32string(query), filters,
                           plain ? text_matches(source().text_view(), query)
                                 : source_matches(mdparser(source_text(), now.options), query, filters)};
    // Only a parse leaves many times the text's size free.
    if (!plain) hooks_.free_memory();
  }
  return matches_->matches;
}

std::optional<std::pair<const std::vector<block_span>*, const mdview*>> reader_cache::current_rendering() {
  // The reader's rendering takes the edits since by a splice, as a switch would.
  const text_stamp now = stamp();
  if (reader_stamp_ && reader_stamp_ != now && splice()) reader_stamp_ = now;
  if (reader_stamp_ == now && reader_placed_) return std::pair(&reader_blocks_, &reader_view_);
  return std::nullopt;
}

void reader_cache::parse_outline(const text_stamp& now) {
  outline_.reset();  // the stale entries go before the parse
  outline_.emplace(now, outline_items(mdparser(source_text(), now.options)));
  hooks_.free_memory();
}

const std::vector<outline_entry>& reader_cache::outline() {
  const text_stamp now = stamp();
  if (!outline_ || outline_->first != now) {
    outline_.reset();
    // A rendering of this very text already knows every block: a parse of a
    // long text needs many times the text's size.
    std::optional<std::vector<outline_entry>> made;
    if (const auto r = current_rendering()) made = outline_items(*r->first, *r->second, source().text_view());
    if (made)
      outline_.emplace(now, std::move(*made));
    else
      parse_outline(now);
  }
  return outline_->second;
}

std::vector<outline_line> reader_cache::outline_lines() {
  std::optional<std::vector<outline_line>> made;
  if (const text_stamp now = stamp(); !outline_ || outline_->first != now) {
    if (const auto r = current_rendering()) made = panel::outline_lines(*r->first, *r->second, source().text_view());
    // No rendering serves: a parse, whose entries are kept.
    if (!made) parse_outline(now);
  }
  return made ? std::move(*made) : panel::outline_lines(outline_->second);
}

}  // namespace velmora::panel

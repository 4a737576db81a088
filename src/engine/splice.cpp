// Splicing a rendering of the edited stretch of a text into the rendering of
// the text before the edit.
//
// Where the block parser's state is known: at a blank line it meets at the
// top of its loop. Nothing it decides about the lines before such a line
// depends on the lines after it, with one exception: a list reads on over
// blank lines to see whether another item follows. So a stretch that starts
// and ends at such blank lines, with no list right before either of them and
// no HTML comment reaching over either end, parses on its own exactly as
// within the whole text. HTML comments pair up over the whole text, so the
// comment ranges of the old and the new text are compared and every one that
// differs is taken into the stretch.
#include "engine/splice.hpp"

#include <algorithm>
#include <tuple>

namespace velmora {
namespace {

const object_kind& blank_kind() {
  static const object_kind k("blank");
  return k;
}

bool is_blank(const object_kind& k) { return k == blank_kind(); }

bool is_list(const object_kind& k) {
  static const object_kind list("list");
  static const object_kind olist("olist");
  return k == list || k == olist;
}

std::size_t moved(std::size_t x, std::ptrdiff_t by) {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(x) + by);
}

// Moves the source range an object records in its extra values.
void move_source_range(extra_map& extra, std::ptrdiff_t by, extra_arena& arena) {
  if (by == 0) return;
  const auto s = extra.integer(extra_key::source_start);
  const auto e = extra.integer(extra_key::source_end);
  if (s && e) {
    extra = arena.keep_with_range(extra, *s + by, *e + by);
  } else if (s) {
    extra.set(extra_key::source_start, *s + by);
  } else if (e) {
    extra.set(extra_key::source_end, *e + by);
  }
}

void move_object(mdobject& o, std::ptrdiff_t reader, std::ptrdiff_t source, extra_arena& arena) {
  o.start = moved(o.start, reader);
  o.end = moved(o.end, reader);
  move_source_range(o.extra, source, arena);
}

// True when `x` lies strictly inside one of the (sorted) ranges.
bool inside_comment(const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::size_t x) {
  auto it = std::lower_bound(ranges.begin(), ranges.end(), x,
                             [](const std::pair<std::size_t, std::size_t>& r, std::size_t v) { return r.first < v; });
  if (it == ranges.begin()) return false;
  --it;
  return it->second > x;
}

// The block the parser leaves just before the blank line of block `k`:
// the nearest non-blank block before it, or nullptr.
const block_place* block_before_blanks(const std::vector<block_place>& blocks, std::size_t k) {
  while (k > 0 && is_blank(blocks[k - 1].kind)) --k;
  return k > 0 ? &blocks[k - 1] : nullptr;
}

}  // namespace

text_change fold_change(const text_change& c, const text_change& e) {
  const std::size_t lo = std::min(c.pos, e.pos);
  const std::size_t hi = c.pos + c.inserted;  // end of the changed span in the text `e` edits
  std::size_t new_hi = 0;
  if (hi <= e.pos)
    new_hi = e.pos + e.inserted;
  else if (hi >= e.pos + e.removed)
    new_hi = hi - e.removed + e.inserted;
  else
    new_hi = e.pos + e.inserted;
  const auto delta = static_cast<std::ptrdiff_t>(c.inserted) - static_cast<std::ptrdiff_t>(c.removed) +
                     static_cast<std::ptrdiff_t>(e.inserted) - static_cast<std::ptrdiff_t>(e.removed);
  return {lo, moved(new_hi, -delta) - lo, new_hi - lo};
}

std::vector<block_place> block_places(const std::vector<mdobject>& blocks) {
  std::vector<block_place> places;
  places.reserve(blocks.size());
  for (const mdobject& b : blocks) places.push_back({b.start, b.end, b.type, 0, 0});
  return places;
}

bool place_in_reader(std::vector<block_place>& places, const mdview& view) {
  const std::vector<mdobject>& objs = view.objects;
  std::size_t j = 0;
  std::size_t last_end = 0;
  bool any = false;
  for (block_place& p : places) {
    p.reader_start = p.reader_end = last_end;
    if (is_blank(p.kind)) continue;
    const std::size_t rs = any ? last_end + 1 : 0;
    while (j < objs.size() && objs[j].start < rs) ++j;
    // The block's copy is the one of its kind that starts its rendering and
    // records its source start; finer objects may share that start.
    std::size_t k = j;
    for (; k < objs.size() && objs[k].start == rs; ++k) {
      const auto s = objs[k].extra.integer(extra_key::source_start);
      if (objs[k].type == p.kind && s && *s == static_cast<std::int64_t>(p.start)) break;
    }
    if (k == objs.size() || objs[k].start != rs) return false;
    p.reader_start = rs;
    p.reader_end = objs[k].end;
    last_end = p.reader_end;
    any = true;
    while (j < objs.size() && objs[j].start <= last_end) ++j;
  }
  return j == objs.size();
}

std::optional<reader_splice> plan_splice(const rendered_state& old, std::u32string_view new_text,
                                         const text_change& change, const ReaderOptions& options) {
  const std::vector<block_place>& blocks = *old.blocks;
  const std::vector<mdobject>& objs = *old.objects;
  const std::vector<std::pair<std::size_t, std::size_t>>& oc = *old.comments;
  if (blocks.empty() || change.pos + change.inserted > new_text.size()) return std::nullopt;
  const auto delta = static_cast<std::ptrdiff_t>(change.inserted) - static_cast<std::ptrdiff_t>(change.removed);

  reader_splice out;
  out.comments = comment_ranges(new_text);
  const auto& nc = out.comments;

  // Widen the change by every comment range that is not the same in both texts.
  std::size_t lo = change.pos;
  std::size_t hi_old = change.pos + change.removed;
  std::size_t hi_new = change.pos + change.inserted;
  std::size_t front = 0;
  while (front < oc.size() && front < nc.size() && oc[front] == nc[front] && oc[front].second <= lo) ++front;
  std::size_t back = 0;
  while (back < oc.size() - front && back < nc.size() - front) {
    const auto& o = oc[oc.size() - 1 - back];
    const auto& n = nc[nc.size() - 1 - back];
    if (o.first < hi_old || moved(o.first, delta) != n.first || moved(o.second, delta) != n.second) break;
    ++back;
  }
  for (std::size_t i = front; i < oc.size() - back; ++i) {
    lo = std::min(lo, oc[i].first);
    hi_old = std::max(hi_old, oc[i].second);
  }
  for (std::size_t i = front; i < nc.size() - back; ++i) {
    lo = std::min(lo, nc[i].first);
    hi_new = std::max(hi_new, nc[i].second);
  }
  hi_new = std::max(hi_new, moved(hi_old, delta));
  hi_old = moved(hi_new, -delta);

  // The start: a blank line wholly before the change.
  std::size_t first = 0;
  std::size_t from = 0;
  {
    auto it = std::upper_bound(blocks.begin(), blocks.end(), lo,
                               [](std::size_t v, const block_place& b) { return v < b.start; });
    std::size_t k = static_cast<std::size_t>(it - blocks.begin());
    while (k-- > 0) {
      const block_place& b = blocks[k];
      if (!is_blank(b.kind) || b.end >= lo || inside_comment(nc, b.start)) continue;
      const block_place* before = block_before_blanks(blocks, k);
      if (before && is_list(before->kind)) {
        k = static_cast<std::size_t>(before - blocks.data()) + 1;  // on past the list
        continue;
      }
      first = k;
      from = b.start;
      break;
    }
  }

  // The end: a blank line wholly after the change, which the new text has
  // at the same place from its end, and which the new parse meets at the top
  // of its loop: the parse of the stretch shows whether it does. When it
  // does not (a fence still open, a list that may go on), a later blank line
  // is tried, a few times; with none left the stretch runs to the end.
  constexpr int TRIES = 8;
  auto it = std::upper_bound(blocks.begin(), blocks.end(), hi_old,
                             [](std::size_t v, const block_place& b) { return v < b.start; });
  std::size_t next_candidate = static_cast<std::size_t>(it - blocks.begin());
  std::size_t end_block = blocks.size();
  std::size_t to = new_text.size();
  std::optional<mdparser> parser;
  text::shared_text piece_text;
  mdview view;
  std::vector<block_place> places;
  for (int tries = 0;; ++tries) {
    if (tries == TRIES) return std::nullopt;
    end_block = blocks.size();
    to = new_text.size();
    for (std::size_t k = next_candidate; k < blocks.size(); ++k) {
      const block_place& b = blocks[k];
      if (!is_blank(b.kind) || b.start <= hi_old || inside_comment(nc, moved(b.start, delta))) continue;
      const block_place* before = block_before_blanks(blocks, k);
      if (before && is_list(before->kind)) continue;
      end_block = k;
      to = moved(b.start, delta);
      break;
    }
    next_candidate = end_block + 1;
    if (to < from || to > new_text.size()) return std::nullopt;

    parser.emplace(new_text.substr(from, to - from), options);
    if (parser->text.size() != to - from) return std::nullopt;  // line ends that the editor never holds
    std::tie(piece_text, view) = parser->reader_document();
    places = block_places(parser->objects);
    if (!place_in_reader(places, view)) return std::nullopt;
    if (end_block == blocks.size()) break;
    // The text of the stretch ends with a line feed: its parse ends on an
    // empty line of its own, at the top of its loop, unless something reads on.
    if (places.empty() || !is_blank(places.back().kind) || places.back().start != to - from) continue;
    const block_place* last = block_before_blanks(places, places.size() - 1);
    if (last && is_list(last->kind)) continue;
    places.pop_back();
    parser->objects.pop_back();
    break;
  }

  // The reader text: the stretch's rendering between those of the blocks
  // before and after it, one line feed between any two.
  std::size_t p = first;
  while (p > 0 && is_blank(blocks[p - 1].kind)) --p;
  const bool has_prefix = p > 0;
  std::size_t q = end_block;
  while (q < blocks.size() && is_blank(blocks[q].kind)) ++q;
  const bool has_suffix = q < blocks.size();
  const bool has_piece = !piece_text.empty() || std::any_of(places.begin(), places.end(), [](const block_place& b) {
                           return !is_blank(b.kind);
                         });
  out.reader_pos = has_prefix ? blocks[p - 1].reader_end : 0;
  const std::size_t reader_to = has_suffix ? blocks[q].reader_start : old.reader_size;
  if (reader_to < out.reader_pos) return std::nullopt;
  out.reader_removed = reader_to - out.reader_pos;
  if (has_prefix && has_piece) out.reader_inserted += U'\n';
  const std::size_t base = out.reader_pos + out.reader_inserted.size();
  piece_text.append_to(out.reader_inserted);
  if ((has_prefix || has_piece) && has_suffix) out.reader_inserted += U'\n';

  const auto source_base = static_cast<std::ptrdiff_t>(from);
  const auto reader_base = static_cast<std::ptrdiff_t>(base);
  out.first_block = first;
  out.end_block = end_block;
  for (block_place& b : places) {
    b.start = moved(b.start, source_base);
    b.end = moved(b.end, source_base);
    b.reader_start = has_piece ? moved(b.reader_start, reader_base) : out.reader_pos;
    b.reader_end = has_piece ? moved(b.reader_end, reader_base) : out.reader_pos;
  }
  // A blank block before any rendering of the stretch stands where the text before ends.
  for (block_place& b : places) {
    if (!is_blank(b.kind)) break;
    b.reader_start = b.reader_end = out.reader_pos;
  }
  out.blocks = std::move(places);

  extra_arena arena(std::max<std::size_t>(256, (parser->objects.size() + view.objects.size()) * 5));
  out.source_blocks = std::move(parser->objects);
  for (mdobject& b : out.source_blocks) move_object(b, source_base, source_base, arena);
  out.objects = std::move(view.objects);
  for (mdobject& o : out.objects) move_object(o, reader_base, source_base, arena);

  const auto by_start = [](const mdobject& o, std::size_t v) { return o.start < v; };
  out.first_object = has_prefix ? static_cast<std::size_t>(
                                      std::upper_bound(objs.begin(), objs.end(), out.reader_pos,
                                                       [](std::size_t v, const mdobject& o) { return v < o.start; }) -
                                      objs.begin())
                                : 0;
  out.end_object = has_suffix
                       ? static_cast<std::size_t>(std::lower_bound(objs.begin(), objs.end(), reader_to, by_start) - objs.begin())
                       : objs.size();
  if (out.end_object < out.first_object) return std::nullopt;
  out.source_shift = delta;
  out.reader_shift = static_cast<std::ptrdiff_t>(out.reader_pos + out.reader_inserted.size()) -
                     static_cast<std::ptrdiff_t>(reader_to);
  return out;
}

namespace {

// Replaces [first, end) of `v` by `with`.
template <class T>
void replace_range(std::vector<T>& v, std::size_t first, std::size_t end, std::vector<T>&& with) {
  const auto at = v.begin() + static_cast<std::ptrdiff_t>(first);
  const std::size_t common = std::min(end - first, with.size());
  std::move(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(common), at);
  if (with.size() > common) {
    v.insert(at + static_cast<std::ptrdiff_t>(common), std::make_move_iterator(with.begin() + static_cast<std::ptrdiff_t>(common)),
             std::make_move_iterator(with.end()));
  } else {
    v.erase(at + static_cast<std::ptrdiff_t>(common), v.begin() + static_cast<std::ptrdiff_t>(end));
  }
  with.clear();
}

}  // namespace

void apply_splice(reader_splice& splice, std::vector<block_place>& blocks, std::vector<mdobject>& objects) {
  for (std::size_t k = splice.end_block; k < blocks.size(); ++k) {
    block_place& b = blocks[k];
    b.start = moved(b.start, splice.source_shift);
    b.end = moved(b.end, splice.source_shift);
    b.reader_start = moved(b.reader_start, splice.reader_shift);
    b.reader_end = moved(b.reader_end, splice.reader_shift);
  }
  // The blank blocks right after the stretch stand where the rendering before them ends.
  const std::size_t at = !splice.blocks.empty()  ? splice.blocks.back().reader_end
                         : splice.first_block > 0 ? blocks[splice.first_block - 1].reader_end
                                                  : 0;
  for (std::size_t k = splice.end_block; k < blocks.size() && is_blank(blocks[k].kind); ++k)
    blocks[k].reader_start = blocks[k].reader_end = at;
  replace_range(blocks, splice.first_block, splice.end_block, std::move(splice.blocks));

  const std::size_t tail = objects.size() - splice.end_object;
  extra_arena arena(std::clamp<std::size_t>(tail * 5, 256, std::size_t{1} << 20));
  for (std::size_t k = splice.end_object; k < objects.size(); ++k)
    move_object(objects[k], splice.reader_shift, splice.source_shift, arena);
  replace_range(objects, splice.first_object, splice.end_object, std::move(splice.objects));
}

void apply_splice(reader_splice& splice, std::vector<mdobject>& source_blocks) {
  extra_arena arena(256);
  for (std::size_t k = splice.end_block; k < source_blocks.size(); ++k)
    move_object(source_blocks[k], splice.source_shift, splice.source_shift, arena);
  replace_range(source_blocks, splice.first_block, splice.end_block, std::move(splice.source_blocks));
}

}  // namespace velmora

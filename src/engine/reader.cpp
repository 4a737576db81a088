// The reader document: the rendered text of every non-blank block with the
// reader objects that lie in it, each keeping its block's source range.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "engine/link_scan.hpp"
#include "engine/mdparser.hpp"
#include "engine/patterns.hpp"
#include "engine/wording.hpp"
#include "text/memory_policy.hpp"
#include "text/scan.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora {
namespace {

bool is_quote_char(char32_t c) { return c == U'"' || c == U'\''; }

// The link target of one destination as written inside "(...)": a part of it.
std::u32string_view target_of(std::u32string_view raw) {
  const std::u32string_view dest = text::trim(raw);
  if (!dest.empty() && dest[0] == U'<') {
    const std::size_t close = dest.find(U'>');
    if (close != std::u32string_view::npos) return text::trim(dest.substr(1, close - 1));
  }
  // A trailing title: white space, a quote, no quotes, a closing quote, with
  // no line feed in what stands before the white space.
  if (dest.size() >= 2 && is_quote_char(dest.back())) {
    std::size_t t = dest.size() - 1;
    while (t > 0 && !is_quote_char(dest[t - 1])) --t;
    if (t > 0) {
      const std::size_t open = t - 1;  // the opening quote
      std::size_t w = open;
      while (w > 0 && text::is_space(dest[w - 1])) --w;
      if (w < open && w >= 1) {
        const std::u32string_view part = dest.substr(0, w);
        if (part.find(U'\n') == std::u32string_view::npos) return text::trim(part);
      }
    }
  }
  return dest;
}

// Calls `fn` with the target of each link in the source of `block`, in order.
template <class Fn>
void for_each_target(std::u32string_view source, const mdobject& block, Fn&& fn) {
  const std::size_t a = std::min<std::size_t>(block.start, source.size());
  const std::size_t b = std::clamp<std::size_t>(block.end, a, source.size());
  const std::u32string_view slice = source.substr(a, b - a);
  detail::scan_links(slice, detail::link_form::link_target, [&](const detail::link_match& m) {
    fn(target_of(slice.substr(m.dest_start, m.dest_end - m.dest_start)));
  });
}

// The code-point offsets of byte offsets asked for in increasing order,
// counted on from the last one.
class code_points {
 public:
  code_points(std::string_view s, bool ascii) : s_(s), ascii_(ascii) {}
  std::size_t at(std::size_t byte) {
    if (ascii_) return byte;
    count_ += text::count_code_points(s_, byte_, byte);
    byte_ = byte;
    return count_;
  }

 private:
  std::string_view s_;
  bool ascii_;
  std::size_t byte_ = 0, count_ = 0;
};

// An entry of a reader object's map: a count or an index within one block,
// which fits 32 bits as the block's offsets do (the parser refuses a longer text).
extra_map::entry number(extra_key k, std::size_t v) {
  return extra_arena::number(k, static_cast<std::uint32_t>(v));
}

// A link or emphasis wording found in a block's rendering: where its object
// lies in the reader text (code points), its text (bytes of the rendering)
// and, for a link, which of the block's targets is its own.
enum class span_kind : std::uint8_t { link, bold, italic };
struct found_span {
  std::size_t start, end;
  std::size_t from, to, size;
  std::size_t target;
  span_kind kind;
};

// text::trim over UTF-8: the byte range [from, to) without white space at its ends.
void trim_bytes(std::string_view s, std::size_t& from, std::size_t& to) {
  std::size_t size = 0;
  while (from < to && text::is_space(detail::decode_at(s, from, size))) from += size;
  while (to > from) {
    const std::size_t before = detail::start_before(s, to);
    if (!text::is_space(detail::decode_at(s, before, size))) break;
    to = before;
  }
}

// text::split_lines over UTF-8: the byte ranges of the lines, broken at every
// one-character line break.
void split_lines_bytes(std::string_view s, std::vector<std::pair<std::size_t, std::size_t>>& lines) {
  lines.clear();
  std::size_t begin = 0;
  // Only a control character or the lead byte of NEL, LS or PS (0xC2, 0xE2)
  // can start a break; the bytes inside other characters are skipped.
  const auto at_candidate = [&](std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t size = 1;
    bool brk = false;
    if (b < 0x80)
      brk = (b >= 0x0A && b <= 0x0D) || (b >= 0x1C && b <= 0x1E);
    else if (b == 0xC2 || b == 0xE2)
      brk = text::is_line_break(detail::decode_at(s, i, size));
    if (brk) {
      lines.emplace_back(begin, i);
      begin = i + size;
    }
  };
  static constexpr text::unit_set CANDIDATE = text::unit_set::of({0xC2, 0xE2}).or_at_most(0x1E);
  const std::size_t n = s.size();
  text::find_each_in_set(s, 0, CANDIDATE, [&](std::size_t i) {
    // A break found just before may have covered this byte already.
    if (i >= begin) at_candidate(i);
    return false;
  });
  if (begin < n) lines.emplace_back(begin, n);
}

}  // namespace

std::u32string mdparser::render_source(const mdobject& block) const {
  std::u32string out;
  append_rendered(block, out);
  return out;
}

namespace {

// A block's rendering under the reader options, written to either kind of output.
template <class Out>
void write_rendered(const mdobject& block, const ReaderOptions& options, Out& out) {
  const detail::block_kinds& K = detail::kinds();
  if (block.type == K.heading && !options.show_headings) {
    detail::put(out, block.text);
  } else if ((block.type == K.list || block.type == K.olist) && !options.show_lists) {
    if (const auto* items = block.extra.items()) {
      for (std::size_t k = 0; k < items->size(); ++k) {
        if (k) detail::put(out, U'\n');
        detail::put(out, (*items)[k]);
      }
    }
  } else {
    detail::write_speakable(block, out);
  }
}

}  // namespace

void mdparser::append_rendered(const mdobject& block, std::u32string& out) const {
  write_rendered(block, reader_options, out);
}

std::vector<std::u32string> mdparser::markdown_links_for_source(const mdobject& block) const {
  std::vector<std::u32string> targets;
  for_each_target(text, block, [&](std::u32string_view t) { targets.emplace_back(t); });
  return targets;
}

namespace {

// The targets of the links in the source of `block`, kept in `arena`, in
// place of what `kept` held.
void keep_targets(std::u32string_view source, const mdobject& block, text::text_arena& arena,
                  std::vector<text::shared_text>& kept) {
  kept.clear();
  for_each_target(source, block, [&](std::u32string_view t) { kept.push_back(arena.keep(t)); });
}

}  // namespace

std::vector<text::shared_text> mdparser::kept_targets(const mdobject& block, text::text_arena& arena) const {
  std::vector<text::shared_text> kept;
  keep_targets(text, block, arena, kept);
  return kept;
}

namespace {

// Where a block's own text stands in its rendered text (in bytes), when it
// stands there whole: after the heading's lead-in, the quote's and the code
// block's first line, or from the start.
std::size_t text_offset_in_rendered(const mdobject& block, std::string_view rendered) {
  const detail::block_kinds& K = detail::kinds();
  const std::size_t own = block.text.utf8().size();
  if (block.type == K.heading) return rendered.size() >= own ? rendered.size() - own : 0;
  if (block.type == K.quote) return std::string_view("Block quote starts.\n").size();
  if (block.type == K.code) return std::string_view("Code block.\n").size();
  return 0;
}

}  // namespace

std::pair<text::shared_text, mdview> mdparser::reader_document() const {
  return make_reader_document(nullptr, nullptr, text.size());
}

std::pair<text::shared_text, mdview> mdparser::take_reader_document(source_after source) {
  const detail::block_kinds& K = detail::kinds();
  // The block buffer still being filled goes too: nothing adds to it after the parse.
  arena_ = text::text_arena();
  if (source == source_after::kept) return make_reader_document(&objects, nullptr, text.size());
  // The rendering reads the source only for link targets: read them all now,
  // so that the source is freed before the reader text grows.
  std::vector<block_targets> read_ahead;
  // The targets' texts, kept together.
  text::text_arena target_texts(std::size_t{1} << 16);
  const std::u32string_view all = text;
  for (std::size_t b = 0; b < objects.size(); ++b) {
    const mdobject& block = objects[b];
    if (block.type == K.blank) continue;
    const std::size_t a = std::min<std::size_t>(block.start, all.size());
    // Every link form starts with "[".
    if (detail::find_char(all.substr(a, std::clamp<std::size_t>(block.end, a, all.size()) - a), U'[') ==
        std::u32string_view::npos)
      continue;
    std::vector<text::shared_text> targets = kept_targets(block, target_texts);
    if (!targets.empty()) read_ahead.push_back({b, std::move(targets)});
  }
  const std::size_t source_size = text.size();
  std::u32string().swap(text);
  comments_.clear();  // they were ranges of the text
  return make_reader_document(&objects, &read_ahead, source_size);
}

std::pair<text::shared_text, mdview> mdparser::make_reader_document(std::vector<mdobject>* blocks,
                                                                    std::vector<block_targets>* read_ahead,
                                                                    std::size_t source_size) const {
  // The reader text is built in shared storage, in UTF-8: every reader
  // object's text is a slice of it (offsets stay valid while it grows). Each
  // block is written there, and its objects are found in what it wrote.
  const detail::block_kinds& K = detail::kinds();
  const auto store = std::make_shared<std::string>();
  std::string& out = *store;
  const text::shared_text::storage shared = store;
  std::size_t length = 0;  // of `out`, in code points
  std::vector<mdobject> objs;
  // Generous guesses: pages that are reserved but never written cost nothing,
  // while growing a large buffer copies it and keeps both copies for a while.
  out.reserve(source_size * 3 + 64);
  objs.reserve(objects.size() + source_size / 8);
  text::note_fresh_buffer_for(out);
  text::note_fresh_buffer_for(objs);
  bool any = false;
  // The extra values of every reader object, in a few shared buffers.
  extra_arena extras(std::clamp<std::size_t>(source_size / 8, 256, std::size_t{1} << 20));
  std::size_t next_read_ahead = 0;
  // Where a block's objects are merged in order.
  std::vector<mdobject> merged;
  // The lines of a list's or table's rendering, as byte ranges.
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  // Taking the blocks' texts frees their buffers as the reader text grows,
  // but the allocator keeps freed memory amid its heap; it is handed back to
  // the system every 2 MB of reader text, or the freed texts would still
  // count at the end, beside the whole reader document.
  constexpr std::size_t TRIM_EVERY = std::size_t{1} << 21;
  std::size_t next_trim = TRIM_EVERY;
  text::text_arena target_texts(std::size_t{1} << 16);
  // The link targets of the block at hand.
  std::vector<text::shared_text> targets;
  // The links and emphasis of the block at hand.
  std::vector<found_span> spans;

  for (std::size_t b = 0; b < objects.size(); ++b) {
    const mdobject& block = objects[b];
    if (block.type == K.blank) continue;
    const std::size_t first_of_block = objs.size();
    if (blocks && out.size() >= next_trim) {
      text::note_memory_freed();
      next_trim = out.size() + TRIM_EVERY;
    }
    if (any) {
      out += '\n';
      ++length;
    }
    any = true;
    const std::size_t start = length;
    const std::size_t base = out.size();
    detail::utf8_sink sink{out};
    write_rendered(block, reader_options, sink);
    length += sink.count;
    // The block's rendering; `out` does not grow again until the next block.
    const std::string_view rendered = std::string_view(out).substr(base);
    const bool ascii = rendered.size() == sink.count;
    // Bytes [from, to) of the block's rendering, `n` code points, as a slice
    // of the reader text.
    auto slice = [&](std::size_t from, std::size_t to, std::size_t n) {
      return text::shared_text::of_bytes(shared, base + from, to - from, n);
    };
    const auto source_start = static_cast<std::int64_t>(block.start);
    const auto source_end = static_cast<std::int64_t>(block.end);
    // The same range as entries of the maps of the block's cells and links.
    const extra_map::entry range_start = number(extra_key::source_start, block.start);
    const extra_map::entry range_end = number(extra_key::source_end, block.end);

    extra_map copy_extra = extras.keep_with_range(block.extra, source_start, source_end);
    // The copy's text is the block's: a slice of the reader text where the
    // rendering holds it whole, else the block's own storage (tables and
    // lists keep theirs in buffers of their own, so a view holds on to
    // nothing else of the parser).
    const std::size_t at = text_offset_in_rendered(block, rendered);
    // The same characters are the same bytes.
    const std::string_view own = block.text.utf8();
    // Every kind but these writes its own text whole into its wording.
    const bool whole = !(block.type == K.list || block.type == K.olist || block.type == K.table ||
                         block.type == K.rule);
    const bool inside = at <= rendered.size() && own.size() <= rendered.size() - at &&
                        (whole || rendered.substr(at, own.size()) == own);
    objs.emplace_back(block.type, inside ? slice(at, at + own.size(), block.text.size()) : block.text, start, length,
                      block.level, std::move(copy_extra));
    // The block shares the copy's text from here on; its own buffer is freed
    // once every block kept in it has been rendered.
    if (blocks && inside) (*blocks)[b].text = objs.back().text;

    if (block.type == K.list || block.type == K.olist) {
      split_lines_bytes(rendered, lines);
      const std::size_t intro = reader_options.show_lists ? 1 : 0;
      code_points cp(rendered, ascii);
      for (std::size_t k = intro; k < lines.size(); ++k) {
        const auto [from, to] = lines[k];
        const std::size_t at_line = cp.at(from);
        const std::size_t size = cp.at(to) - at_line;
        const std::size_t s = start + at_line;
        objs.emplace_back(K.list_item, slice(from, to, size), s, s + size, 0,
                          extras.keep_entries({extra_arena::kind(extra_key::parent_type, block.type),
                                               number(extra_key::item_index, k - intro)}));
      }
    } else if (block.type == K.table) {
      split_lines_bytes(rendered, lines);
      code_points cp(rendered, ascii);
      const auto* rows = block.extra.rows(extra_key::rows);
      const auto last = static_cast<std::int64_t>(lines.size()) - 1;
      std::int64_t counter = 1;
      if (rows) {
        for (std::size_t r = 0; r < rows->size(); ++r) {
          const std::size_t cells = rows->row_size(r);
          for (std::size_t c = 0; c < cells; ++c) {
            if (counter >= last) break;
            const auto [from, to] = lines[static_cast<std::size_t>(counter)];
            const std::size_t at_line = cp.at(from);
            const std::size_t line_size = cp.at(to) - at_line;
            const std::size_t s = start + at_line;
            text::shared_text cell_text = rows->cell(r, c);
            // The cell's text ends its line ("Row 2, column 1: text"); else
            // the cell's own text is shared. The same characters are the same bytes.
            const std::string_view cell_bytes = cell_text.utf8();
            if (cell_bytes.size() <= to - from && rendered.substr(to - cell_bytes.size(), cell_bytes.size()) == cell_bytes)
              cell_text = slice(to - cell_bytes.size(), to, cell_text.size());
            objs.emplace_back(K.table_cell, std::move(cell_text), s, s + line_size, 0,
                              extras.keep_entries({extra_arena::kind(extra_key::parent_type, K.table),
                                                   number(extra_key::row_index, r),
                                                   number(extra_key::col_index, c), range_start,
                                                   range_end}));
            ++counter;
          }
        }
      }
    }

    // The block's links, then its emphasis, noted as found and made once
    // their places among the block's objects are known.
    spans.clear();
    {
      // The targets are read from the source once the block has a link.
      bool have_targets = false;
      std::size_t k = 0;
      code_points cp(rendered, ascii);
      detail::for_each_link_wording(rendered, [&](const detail::span_match& m) {
        if (!have_targets) {
          if (!read_ahead) {
            keep_targets(text, block, target_texts, targets);
          } else {
            targets.clear();
            while (next_read_ahead < read_ahead->size() && (*read_ahead)[next_read_ahead].block < b)
              ++next_read_ahead;
            if (next_read_ahead < read_ahead->size() && (*read_ahead)[next_read_ahead].block == b)
              targets = std::move((*read_ahead)[next_read_ahead].targets);
          }
          have_targets = true;
        }
        std::size_t from = m.inner_start, to = m.inner_end;
        trim_bytes(rendered, from, to);
        const std::size_t at_start = cp.at(m.start);
        const std::size_t at_label = cp.at(from);
        const std::size_t at_to = cp.at(to);
        // The label mostly runs to the end of the wording.
        const std::size_t at_end = to == m.end ? at_to : cp.at(m.end);
        spans.push_back({start + at_start, start + at_end, from, to, at_to - at_label, k, span_kind::link});
        ++k;
      });
    }

    const std::size_t first_emphasis = spans.size();
    if (reader_options.show_formatting) {
      code_points cp(rendered, ascii);
      detail::for_each_emphasis_wording(rendered, [&](const detail::span_match& m) {
        // The word before "(": "bold" or "italic". It, its "(" and the
        // closing ")" are ASCII: a code point a byte.
        const std::size_t at_start = cp.at(m.start);
        const std::size_t at_inner = at_start + (m.inner_start - m.start);
        const std::size_t at_inner_end = cp.at(m.inner_end);
        spans.push_back({start + at_start, start + at_inner_end + (m.end - m.inner_end), m.inner_start,
                         m.inner_end, at_inner_end - at_inner, 0,
                         m.inner_start - m.start == 5 ? span_kind::bold : span_kind::italic});
      });
    }
    const auto make = [&](const found_span& f) {
      if (f.kind == span_kind::link)
        objs.emplace_back(K.link, slice(f.from, f.to, f.size), f.start, f.end, 0,
                          extras.keep_entries(extra_key::target,
                                              f.target < targets.size() ? std::move(targets[f.target])
                                                                        : text::shared_text(),
                                              {range_start, range_end}));
      else
        objs.emplace_back(f.kind == span_kind::bold ? K.bold : K.italic, slice(f.from, f.to, f.size), f.start,
                          f.end);
    };

    // Every object of a block lies inside it and blocks follow each other, so
    // sorting each block's objects sorts the whole list.
    const auto by_range = [](const auto& a, const auto& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    };
    const auto block_first = objs.begin() + static_cast<std::ptrdiff_t>(first_of_block);
    const auto emphasis = spans.begin() + static_cast<std::ptrdiff_t>(first_emphasis);
    // The block's copy with its items or cells, its links and its emphasis
    // are each found in order, as a rule: merged, they give what the stable
    // sort of all three in turn gives, without its buffer and its passes.
    if (!std::is_sorted(block_first, objs.end(), by_range) ||
        !std::is_sorted(spans.begin(), emphasis, by_range) || !std::is_sorted(emphasis, spans.end(), by_range)) {
      for (const found_span& f : spans) make(f);
      std::stable_sort(objs.begin() + static_cast<std::ptrdiff_t>(first_of_block), objs.end(), by_range);
    } else if (!spans.empty()) {
      // On equal ranges the block's objects go first, then the links, then
      // the emphasis. Those of the block's objects that go before every span
      // stay where they are; the rest are merged with the spans.
      const std::size_t links = first_emphasis, all = spans.size();
      const found_span& first =
          links == 0 || (links < all && by_range(spans[links], spans[0])) ? spans[links] : spans[0];
      const auto rest = std::upper_bound(block_first, objs.end(), first, by_range);
      merged.assign(std::make_move_iterator(rest), std::make_move_iterator(objs.end()));
      objs.erase(rest, objs.end());
      std::size_t i = 0, l = 0, e = links;
      while (i < merged.size() || l < links || e < all) {
        const bool link_before = l < links && (i == merged.size() || by_range(spans[l], merged[i]));
        const bool emphasis_before = e < all && (i == merged.size() || by_range(spans[e], merged[i]));
        if (!link_before && !emphasis_before)
          objs.push_back(std::move(merged[i++]));
        else if (l < links && !(e < all && by_range(spans[e], spans[l])))
          make(spans[l++]);
        else
          make(spans[e++]);
      }
      merged.clear();
    }
  }
  return {text::shared_text::of_bytes(shared, 0, out.size(), length), mdview(std::move(objs))};
}

std::u32string mdparser::readtext() const {
  std::u32string out;
  bool any = false;
  for (const mdobject& block : objects) {
    if (block.type == "blank") continue;
    if (any) out += U'\n';
    any = true;
    out += block.speakable();
  }
  return out;
}

const mdobject* mdparser::object_at_markdown_pos(std::size_t pos) const {
  for (const mdobject& block : objects) {
    if (block.start > pos) return nullptr;
    if (pos <= block.end) return &block;
  }
  return nullptr;
}

}  // namespace velmora

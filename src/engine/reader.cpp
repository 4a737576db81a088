// The reader document: the rendered text of every non-blank block with the
// reader objects that lie in it, each keeping its block's source range.
#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/link_scan.hpp"
#include "engine/mdparser.hpp"
#include "engine/patterns.hpp"
#include "text/huge_pages.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora {
namespace {

bool is_quote_char(char32_t c) { return c == U'"' || c == U'\''; }

// The link target of one destination as written inside "(...)".
std::u32string target_of(std::u32string_view raw) {
  const std::u32string_view dest = text::trim(raw);
  if (!dest.empty() && dest[0] == U'<') {
    const std::size_t close = dest.find(U'>');
    if (close != std::u32string_view::npos) return std::u32string(text::trim(dest.substr(1, close - 1)));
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
        if (part.find(U'\n') == std::u32string_view::npos) return std::u32string(text::trim(part));
      }
    }
  }
  return std::u32string(dest);
}

std::size_t offset_in(std::u32string_view whole, std::u32string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

// One block's rendering written into the UTF-8 reader text, and where its
// code points start there. All-ASCII renderings (the usual case) need no
// table; others keep the byte offset of every 16th code point, taken while
// they are written, and count on from there.
class block_bytes {
 public:
  // Appends `rendered` to `out` in UTF-8.
  void write(std::u32string_view rendered, std::string& out) {
    rendered_ = rendered;
    base_ = out.size();
    const std::size_t n = rendered.size();
    const std::size_t need = text::utf8_size(rendered);
    out.resize(base_ + need);
    char* const first = out.data() + base_;
    ascii_ = need == n;
    if (ascii_) {
      text::encode_utf8(rendered, first);
      return;
    }
    marks_.clear();
    marks_.reserve(n / STEP + 2);
    char* w = first;
    for (std::size_t k = 0; k < n; k += STEP) {
      marks_.push_back(static_cast<std::uint32_t>(w - first));
      w = text::encode_utf8(rendered.substr(k, STEP), w);
    }
    marks_.push_back(static_cast<std::uint32_t>(w - first));  // the end, when the size is a multiple of STEP
  }
  // The byte offset in the reader text of code point `i` of the rendering (i <= its size).
  std::size_t at(std::size_t i) const {
    if (ascii_) return base_ + i;
    std::size_t k = i / STEP * STEP;
    std::size_t byte = marks_[i / STEP];
    for (; k < i; ++k) byte += text::utf8_length(rendered_[k]);
    return base_ + byte;
  }

 private:
  static constexpr std::size_t STEP = 16;
  std::u32string_view rendered_;
  std::size_t base_ = 0;
  bool ascii_ = true;
  std::vector<std::uint32_t> marks_;
};

}  // namespace

std::u32string mdparser::render_source(const mdobject& block) const {
  std::u32string out;
  append_rendered(block, out);
  return out;
}

void mdparser::append_rendered(const mdobject& block, std::u32string& out) const {
  if (block.type == "heading" && !reader_options.show_headings) {
    block.text.append_to(out);
  } else if ((block.type == "list" || block.type == "olist") && !reader_options.show_lists) {
    if (const auto* items = block.extra.items()) {
      for (std::size_t k = 0; k < items->size(); ++k) {
        if (k) out += U'\n';
        (*items)[k].append_to(out);
      }
    }
  } else {
    block.append_speakable(out);
  }
}

std::vector<std::u32string> mdparser::markdown_links_for_source(const mdobject& block) const {
  const std::size_t a = std::min<std::size_t>(block.start, text.size());
  const std::size_t b = std::clamp<std::size_t>(block.end, a, text.size());
  const std::u32string_view slice = std::u32string_view(text).substr(a, b - a);
  std::vector<std::u32string> targets;
  detail::scan_links(slice, detail::link_form::link_target, [&](const detail::link_match& m) {
    targets.push_back(target_of(slice.substr(m.dest_start, m.dest_end - m.dest_start)));
  });
  return targets;
}

std::vector<text::shared_text> mdparser::kept_targets(const mdobject& block, text::text_arena& arena) const {
  std::vector<text::shared_text> kept;
  for (const std::u32string& t : markdown_links_for_source(block)) kept.push_back(arena.keep(t));
  return kept;
}

namespace {

// Where a block's own text stands in its rendered text, when it stands there
// whole: after the heading's lead-in, the quote's and the code block's first
// line, or from the start.
std::size_t text_offset_in_rendered(const mdobject& block, std::u32string_view rendered) {
  if (block.type == "heading") return rendered.size() >= block.text.size() ? rendered.size() - block.text.size() : 0;
  if (block.type == "quote") return std::u32string_view(U"Block quote starts.\n").size();
  if (block.type == "code") return std::u32string_view(U"Code block.\n").size();
  return 0;
}

}  // namespace

std::pair<text::shared_text, mdview> mdparser::reader_document() const {
  return make_reader_document(nullptr, nullptr, text.size());
}

std::pair<text::shared_text, mdview> mdparser::take_reader_document(source_after source) {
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
    if (block.type == "blank") continue;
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
  // block is rendered into `rendered` first, where its objects are found.
  const auto store = std::make_shared<std::string>();
  std::string& out = *store;
  const text::shared_text::storage shared = store;
  std::u32string rendering;
  std::size_t length = 0;  // of `out`, in code points
  std::vector<mdobject> objs;
  // Generous guesses: pages that are reserved but never written cost nothing,
  // while growing a large buffer copies it and keeps both copies for a while.
  out.reserve(source_size * 3 + 64);
  objs.reserve(objects.size() + source_size / 8);
  text::prefer_huge_pages_for(out);
  text::prefer_huge_pages_for(objs);
  bool any = false;
  // The extra values of every reader object, in a few shared buffers.
  extra_arena extras(std::clamp<std::size_t>(source_size / 8, 256, std::size_t{1} << 20));
  std::size_t next_read_ahead = 0;
  const extra_value table_kind("table");
  block_bytes bytes;
  // Taking the blocks' texts frees their buffers as the reader text grows,
  // but the allocator keeps freed memory amid its heap; it is handed back to
  // the system every 2 MB of reader text, or the freed texts would still
  // count at the end, beside the whole reader document.
  constexpr std::size_t TRIM_EVERY = std::size_t{1} << 21;
  std::size_t next_trim = TRIM_EVERY;
  text::text_arena target_texts(std::size_t{1} << 16);

  for (std::size_t b = 0; b < objects.size(); ++b) {
    const mdobject& block = objects[b];
    if (block.type == "blank") continue;
    const std::size_t first_of_block = objs.size();
    if (blocks && out.size() >= next_trim) {
#if defined(__GLIBC__)
      malloc_trim(0);
#endif
      next_trim = out.size() + TRIM_EVERY;
    }
    if (any) {
      out += '\n';
      ++length;
    }
    any = true;
    const std::size_t start = length;
    rendering.clear();
    append_rendered(block, rendering);
    const std::u32string_view rendered = rendering;
    bytes.write(rendered, out);
    length += rendered.size();
    // [from, from + n) of the block's rendering, as a slice of the reader text.
    auto slice = [&](std::size_t from, std::size_t n) {
      const std::size_t a = bytes.at(from);
      return text::shared_text::of_bytes(shared, a, bytes.at(from + n) - a, n);
    };
    const auto source_start = static_cast<std::int64_t>(block.start);
    const auto source_end = static_cast<std::int64_t>(block.end);

    extra_map copy_extra = extras.keep_with_range(block.extra, source_start, source_end);
    // The copy's text is the block's: a slice of the reader text where the
    // rendering holds it whole, else the block's own storage (tables and
    // lists keep theirs in buffers of their own, so a view holds on to
    // nothing else of the parser).
    const std::size_t at = text_offset_in_rendered(block, rendered);
    // The same characters are the same bytes.
    const std::string_view own = block.text.utf8();
    const bool inside = at <= rendered.size() && block.text.size() <= rendered.size() - at &&
                        std::string_view(out).substr(bytes.at(at), own.size()) == own;
    objs.emplace_back(block.type, inside ? slice(at, block.text.size()) : block.text, start, length,
                      block.level, std::move(copy_extra));
    // The block shares the copy's text from here on; its own buffer is freed
    // once every block kept in it has been rendered.
    if (blocks && inside) (*blocks)[b].text = objs.back().text;

    if (block.type == "list" || block.type == "olist") {
      const auto lines = text::split_lines(rendered);
      const std::size_t intro = reader_options.show_lists ? 1 : 0;
      for (std::size_t k = intro; k < lines.size(); ++k) {
        const std::size_t at_line = offset_in(rendered, lines[k]);
        const std::size_t s = start + at_line;
        objs.emplace_back("list_item", slice(at_line, lines[k].size()), s, s + lines[k].size(), 0,
                          extras.keep({{extra_key::parent_type, block.type},
                                    {extra_key::item_index, static_cast<std::int64_t>(k - intro)}}));
      }
    } else if (block.type == "table") {
      const auto lines = text::split_lines(rendered);
      const auto* rows = block.extra.rows(extra_key::rows);
      const auto last = static_cast<std::int64_t>(lines.size()) - 1;
      std::int64_t counter = 1;
      if (rows) {
        for (std::size_t r = 0; r < rows->size(); ++r) {
          const std::size_t cells = rows->row_size(r);
          for (std::size_t c = 0; c < cells; ++c) {
            if (counter >= last) break;
            const auto line = lines[static_cast<std::size_t>(counter)];
            const std::size_t at_line = offset_in(rendered, line);
            const std::size_t s = start + at_line;
            text::shared_text cell_text = rows->cell(r, c);
            // The cell's text ends its line ("Row 2, column 1: text"); else
            // the cell's own text is shared.
            const std::size_t size = cell_text.size();
            if (size <= line.size() && cell_text == line.substr(line.size() - size))
              cell_text = slice(at_line + line.size() - size, size);
            objs.emplace_back("table_cell", std::move(cell_text), s, s + line.size(), 0,
                              extras.keep({{extra_key::parent_type, table_kind},
                                           {extra_key::row_index, static_cast<std::int64_t>(r)},
                                           {extra_key::col_index, static_cast<std::int64_t>(c)},
                                           {extra_key::source_start, source_start},
                                           {extra_key::source_end, source_end}}));
            ++counter;
          }
        }
      }
    }

    {
      // The targets are read from the source once the block has a link.
      std::vector<text::shared_text> targets;
      bool have_targets = false;
      std::size_t k = 0;
      detail::for_each_link_wording(rendered, [&](const detail::span_match& m) {
        if (!have_targets) {
          if (!read_ahead) {
            targets = kept_targets(block, target_texts);
          } else {
            while (next_read_ahead < read_ahead->size() && (*read_ahead)[next_read_ahead].block < b)
              ++next_read_ahead;
            if (next_read_ahead < read_ahead->size() && (*read_ahead)[next_read_ahead].block == b)
              targets = std::move((*read_ahead)[next_read_ahead].targets);
          }
          have_targets = true;
        }
        const std::u32string_view label =
            text::trim(rendered.substr(m.inner_start, m.inner_end - m.inner_start));
        objs.emplace_back("link", slice(offset_in(rendered, label), label.size()), start + m.start,
                          start + m.end, 0,
                          extras.keep({{extra_key::target, k < targets.size() ? std::move(targets[k])
                                                                              : text::shared_text()},
                                       {extra_key::source_start, source_start},
                                       {extra_key::source_end, source_end}}));
        ++k;
      });
    }

    if (reader_options.show_formatting) {
      detail::for_each_emphasis_wording(rendered, [&](const detail::span_match& m) {
        // The word before "(": "bold" or "italic".
        objs.emplace_back(m.inner_start - m.start == 5 ? "bold" : "italic",
                          slice(m.inner_start, m.inner_end - m.inner_start), start + m.start,
                          start + m.end);
      });
    }
    // Every object of a block lies inside it and blocks follow each other, so
    // sorting each block's objects sorts the whole list.
    const auto by_range = [](const mdobject& a, const mdobject& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    };
    const auto block_first = objs.begin() + static_cast<std::ptrdiff_t>(first_of_block);
    if (!std::is_sorted(block_first, objs.end(), by_range))
      std::stable_sort(block_first, objs.end(), by_range);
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

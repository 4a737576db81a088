// mdparser: the parser of one Markdown text with its reader options.
//
// Built fresh from the whole editor text for every command that needs it, it
// parses at once into `objects`, the flat list of source blocks that tile the
// text line by line, and then only answers queries:
//   - the block parser (blank lines, fences, pipe tables, "#" headings,
//     thematic breaks, quotes, bullet and numbered lists, paragraphs);
//   - clean_inline, which turns inline Markdown and HTML into speakable words;
//   - the reader document: the reader text with its finer objects (list
//     items, table cells, links, emphasis), each keeping its source range.
// Pure text computation: no I/O, no windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/mdobject.hpp"
#include "engine/mdview.hpp"

namespace velmora {

// The reader options: what the reader text shows.
struct ReaderOptions {
  bool show_headings = true;    // "Heading level N: " before each heading
  bool show_formatting = true;  // "bold(...)" and "italic(...)" wordings
  bool show_lists = true;       // list intro line, indents and bullets
  bool operator==(const ReaderOptions&) const = default;
};

// The cells of one pipe-table line as the table reader splits it: the line
// trimmed, every "|" at its start and at its end dropped, the rest split at
// every "|" (a "\|" splits too). Each cell is [first, second) in `line`,
// with the blanks around it, which the reader trims; `cells` is cleared
// first and holds at least one cell. The reader splits the lines of the
// comment-blanked text (mdparser::parse_text). The one home of these rules:
// whatever writes table lines asks here where its cells and bars fall.
void split_table_row(std::u32string_view line, std::vector<std::pair<std::size_t, std::size_t>>& cells);

// A separator row's cell with its spaces (U+0020) removed: three or more
// dashes, with an optional colon at either end.
bool is_table_separator_cell(std::u32string_view squeezed);

class mdparser {
 public:
  static const ReaderOptions DEFAULT_READER_OPTIONS;

  // The lines of the (comment-blanked) text, as the block parser sees them:
  // where each starts, four bytes a line, read as views of the text.
  class lines_t {
   public:
    // The lines of `text`, which must outlive them.
    explicit lines_t(std::u32string_view text);
    std::u32string_view operator[](std::size_t i) const noexcept {
      const std::size_t a = starts_[i];
      return text_.substr(a, (i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size()) - a);
    }
    std::size_t size() const noexcept { return starts_.size(); }

   private:
    std::u32string_view text_;
    std::vector<std::uint32_t> starts_;
  };

  // The result of parse_table and parse_list: the object (absent when no
  // table was found), the index of the first line not consumed and its offset.
  struct step {
    std::optional<mdobject> object;
    std::size_t index;
    std::size_t pos;
  };

  explicit mdparser(std::u32string_view source,
                    const ReaderOptions& reader_options = DEFAULT_READER_OPTIONS);
  // The same, taking over the caller's text instead of copying it.
  explicit mdparser(std::u32string&& source,
                    const ReaderOptions& reader_options = DEFAULT_READER_OPTIONS);
  explicit mdparser(const char32_t* source,
                    const ReaderOptions& reader_options = DEFAULT_READER_OPTIONS)
      : mdparser(std::u32string_view(source), reader_options) {}

  // The source with CR LF and lone CR turned into LF. Code units that are no
  // Unicode scalar value become U+FFFD, so the text is valid from here on.
  std::u32string text;
  ReaderOptions reader_options;
  // The source blocks in document order.
  std::vector<mdobject> objects;

  // `text` with each HTML comment "<!--" ... nearest "-->" blanked (a line feed
  // stays, every other character becomes a space): same length, same lines.
  // Built on request; the parser itself blanks line by line.
  std::u32string parse_text() const;

  // Classifies the lines and appends one object per block to `objects`.
  void parse();
  step parse_table(const lines_t& lines, std::size_t i, std::size_t pos) const;
  step parse_list(const lines_t& lines, std::size_t i, std::size_t pos, bool ordered = false) const;

  // Inline Markdown and HTML to plain wording.
  std::u32string clean_inline(std::u32string_view text) const;

  // Reader document and source mapping.
  std::u32string render_source(const mdobject& block) const;
  std::vector<std::u32string> markdown_links_for_source(const mdobject& block) const;
  // The reader text and the view of its objects, whose texts share the reader
  // text's storage.
  std::pair<text::shared_text, mdview> reader_document() const;
  // What take_reader_document leaves of `text`.
  enum class source_after {
    kept,     // the text stays for every later query
    dropped,  // the text goes before the reader text is built: `text` is empty
              // afterwards, so the queries that read it (markdown_links_for_source,
              // parse_text) find nothing. For a caller that only wants the
              // document and the blocks.
  };
  // The same, giving up the parse's own copies as it goes: each block whose
  // text stands whole in its rendering takes that slice of the reader text
  // instead (the same characters), so the buffers the parse kept them in are
  // freed while the reader text grows. Blocks and their texts stay as they
  // were for every other query.
  std::pair<text::shared_text, mdview> take_reader_document(source_after source = source_after::kept);
  std::u32string readtext() const;
  // The first block (blank ones too) with start <= pos <= end, or nullptr.
  const mdobject* object_at_markdown_pos(std::size_t pos) const;

 private:
  // clean_inline, appended to `out`.
  void append_clean_inline(std::u32string_view text, std::u32string& out) const;
  // render_source, appended to `out`.
  void append_rendered(const mdobject& block, std::u32string& out) const;
  // markdown_links_for_source, the targets kept in `arena`.
  std::vector<text::shared_text> kept_targets(const mdobject& block, text::text_arena& arena) const;
  // The link targets of one block, read from the source ahead of the rendering.
  struct block_targets {
    std::size_t block;
    std::vector<text::shared_text> targets;
  };
  // reader_document; with `blocks` (this parser's own objects), each block's
  // text moves into the reader text once the block is rendered. With
  // `read_ahead`, the blocks' link targets come from there instead of `text`
  // (in block order, blocks without targets left out), and `source_size` is
  // the size `text` had.
  std::pair<text::shared_text, mdview> make_reader_document(std::vector<mdobject>* blocks,
                                                            std::vector<block_targets>* read_ahead,
                                                            std::size_t source_size) const;
  // Blanked comment ranges [first, second) in `text`, in order.
  std::vector<std::pair<std::size_t, std::size_t>> comments_;
  // Where the block texts are kept: a few large buffers instead of one
  // allocation per block. Tables and lists have their own, since a reader
  // view shares their texts while the others are slices of the reader text.
  mutable text::text_arena arena_;
  mutable text::text_arena list_arena_;
};

}  // namespace velmora

// Find with structure filters as plain functions: the matches of a query in
// a parsed source (plain, by block kind, in links, in bold and italic text),
// and which match a find-next step lands on. The panel adds the dialog, the
// caret and speech.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mdobject.hpp"
#include "engine/mdparser.hpp"
#include "engine/mdview.hpp"

namespace velmora {

// One find result. Offsets index the parser's text; `end` is exclusive.
struct DocumentMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string type;       // "text", a block kind, "link", "bold" or "italic"
  std::u32string label;   // what the announcement quotes
  // The block, for block-filter matches; shared by all matches of one block,
  // since a large block can hold a great many matches.
  std::shared_ptr<const mdobject> source_object;
};

namespace panel {

// The filter labels in the order the Find dialog lists them.
extern const std::array<std::u32string_view, 9> FIND_FILTER_LABELS;
inline constexpr std::u32string_view ALL_TEXT = U"All text";

// The filter label that selects a block kind, or empty for kinds no filter selects.
std::u32string_view filter_for_kind(std::string_view kind);

// Full Unicode case folding (the C and F mappings: "ß" folds to "ss").
std::u32string case_fold(std::u32string_view s);

// `s` as a pattern that matches it literally.
std::string literal_pattern(std::u32string_view s);

// True for the filters of the plain search: none, or "All text" among them.
bool is_plain_search(const std::set<std::u32string>& filters);

// The plain search: every match of `query` in `source`, which needs no parse.
std::vector<DocumentMatch> text_matches(std::u32string_view source, std::u32string_view query);

// Every match of `query` in `parser`'s text under `filters`, sorted by start
// then end. An empty filter set, or one holding "All text", is the plain
// search; an empty query has no matches.
std::vector<DocumentMatch> source_matches(const mdparser& parser, std::u32string_view query,
                                          const std::set<std::u32string>& filters);

// One match per (start, end, type): the last one of each key, kept where the
// first one stood.
std::vector<DocumentMatch> dedupe_matches(std::vector<DocumentMatch> found);

struct find_step {
  std::size_t index;  // into the matches
  bool wrapped;
};

// The match that find-next moves to from the source offset `position`;
// nothing when there are no matches. `first_search` is true until a match has
// been found since the dialog was confirmed: a forward step then also takes a
// match that begins right at the position.
std::optional<find_step> choose_match(const std::vector<DocumentMatch>& matches, std::size_t position,
                                      bool backwards, bool first_search);

// "Wrapped. " when the step wrapped, then "Found ", the label and ".".
std::u32string find_announcement(const DocumentMatch& match, bool wrapped);

// Where the reader caret goes for a source offset: the start of the narrowest
// reader object whose recorded source range holds it (the first on a tie);
// nothing when no object records such a range.
std::optional<std::size_t> reader_offset_for_source(const mdview& view, std::size_t source_pos);

}  // namespace panel
}  // namespace velmora

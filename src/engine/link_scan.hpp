// Linear-time matching of the inline link and image patterns.
//
// The patterns, with the destination written in its possessive form:
//   image_inline     !\[([^\]]*)\]\((?:[^()]++|\([^)]*+\))*+\)
//   link_inline      \[([^\]]+)\]\((?:[^()]++|\([^)]*+\))*+\)
//   image_reference  !\[([^\]]*)\]\[([^\]]+)\]
//   link_reference   \[([^\]]+)\]\[([^\]]+)\]
//   link_target      (?<!!)\[([^\]]+)\]\(((?:[^()]++|\([^)]*+\))*+)\)
// A backtracking engine tries every "[" and rescans to the next "]" or ")"
// from each one, which is quadratic on a long run of "[" or of unclosed
// destinations. This scanner finds exactly the same non-overlapping matches,
// left to right, with every lookup amortised over one pass. The tests check
// it against PCRE2 running the patterns above.
#pragma once

#include <cstddef>
#include "text/function_ref.hpp"
#include <string_view>

namespace velmora::detail {

enum class link_form { image_inline, link_inline, image_reference, link_reference, link_target };

struct link_match {
  std::size_t start, end;              // the whole match
  std::size_t label_start, label_end;  // group 1
  std::size_t dest_start, dest_end;    // the destination inside "(...)", or the reference
};

void scan_links(std::u32string_view s, link_form form,
                text::function_ref<void(const link_match&)> fn);

}  // namespace velmora::detail

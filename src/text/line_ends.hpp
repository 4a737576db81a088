// Line ends as the program keeps them: single line feeds. Files and pasted
// text may bring CR LF or lone CR; they become LF wherever text comes in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::text {

// CR LF and lone CR become LF. The result has room for `room` more
// characters without moving.
std::u32string lf_only(std::u32string_view text, std::size_t room = 0);
// The same on UTF-8 bytes (a CR or LF byte is never part of a longer character).
std::string lf_only(std::string_view utf8);

// What a one-line field may write into the line it fills: every line break
// (CR LF, lone CR, LF) becomes one space, so a pasted break cannot split a
// table row, a heading or a link.
std::string one_line(std::string_view utf8);

}  // namespace velmora::text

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

}  // namespace velmora::text

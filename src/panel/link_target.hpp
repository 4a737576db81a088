// Which link destinations the reader may hand to the desktop: web and mail
// addresses only, never files, relative paths or other schemes.
#pragma once

#include <string>
#include <string_view>

namespace velmora::panel {

// The scheme as a URL parser splits it off: the text before the first ":"
// when it is non-empty and only ASCII letters, digits, "+", "-" and "."; else empty.
std::u32string_view url_scheme(std::u32string_view target);

enum class link_verdict { empty, refused, launch };

struct link_decision {
  link_verdict verdict;
  std::u32string target;  // trimmed, as written; what is launched
};

// The target trimmed of white space; launched when its scheme, in any
// letter case, is http, https or mailto.
link_decision classify_link(std::u32string_view raw_target);

}  // namespace velmora::panel

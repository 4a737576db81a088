// Safe file names: letters and numbers of any script, and a fixed set of
// punctuation, stay; everything else goes.
#include <utf8proc.h>

#include "speech/app_paths.hpp"

namespace velmora::speech::app_paths {
namespace {

bool is_alnum(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::u32string safe_filename(std::u32string_view filename) {
  std::u32string out;
  for (char32_t c : filename)
    if (is_alnum(c) || SAFE_FILE_CHARS.find(c) != std::u32string_view::npos) out += c;
  const auto edge = [](char32_t c) { return c == U' ' || c == U'.'; };
  std::size_t b = 0, e = out.size();
  while (b < e && edge(out[b])) ++b;
  while (e > b && edge(out[e - 1])) --e;
  return out.substr(b, e - b);
}

}  // namespace velmora::speech::app_paths

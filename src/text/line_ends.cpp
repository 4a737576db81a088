/*
 * Normalizes line ends by copying each character, writing LF for every CR and skipping an LF that
 * directly follows a CR, so CR LF yields one LF; one_line then turns each LF into a space.
 */
#include "text/line_ends.hpp"

namespace velmora::text {

namespace {

template <class Char>
std::basic_string<Char> lf_only_of(std::basic_string_view<Char> text, std::size_t room = 0) {
  std::basic_string<Char> out;
  out.reserve(text.size() + room);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == Char('\r')) {
      out += Char('\n');
      // For example, "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == Char('\n')) ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::u32string lf_only(std::u32string_view text, std::size_t room) { return lf_only_of(text, room); }

std::string lf_only(std::string_view utf8) { return lf_only_of(utf8); }

std::string one_line(std::string_view utf8) {
  std::string out = lf_only_of(utf8);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

}  // namespace velmora::text

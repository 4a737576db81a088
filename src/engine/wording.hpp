// Where the spoken wordings of blocks are written: a UTF-32 text, or the
// UTF-8 reader text itself with a count of the code points written, so that
// the reader text is written once, with no UTF-32 copy in between.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/mdobject.hpp"
#include "text/shared_text.hpp"
#include "text/utf8.hpp"

namespace velmora::detail {

// UTF-8 bytes appended to `bytes`, and how many code points they hold.
struct utf8_sink {
  std::string& bytes;
  std::size_t count = 0;
};

inline void put(std::u32string& out, std::u32string_view s) { out += s; }
inline void put(std::u32string& out, char32_t c) { out += c; }
inline void put(std::u32string& out, const text::shared_text& t) { t.append_to(out); }
inline void put_spaces(std::u32string& out, std::size_t n) { out.append(n, U' '); }

inline void put(utf8_sink& out, std::u32string_view s) {
  text::append_utf8(s, out.bytes);
  out.count += s.size();
}
inline void put(utf8_sink& out, char32_t c) { put(out, std::u32string_view(&c, 1)); }
inline void put(utf8_sink& out, const text::shared_text& t) {
  out.bytes += t.utf8();
  out.count += t.size();
}
inline void put_spaces(utf8_sink& out, std::size_t n) {
  out.bytes.append(n, ' ');
  out.count += n;
}
// A wording written as a literal (a shared text could be made of one too).
template <class Out>
void put(Out& out, const char32_t* s) {
  put(out, std::u32string_view(s));
}

// mdobject::append_speakable, written to either kind of output (defined for
// std::u32string and utf8_sink).
template <class Out>
void write_speakable(const mdobject& o, Out& out);

}  // namespace velmora::detail

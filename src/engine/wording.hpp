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
  // Mostly short ASCII wordings: narrowed on the stack and appended at once.
  char narrow[64];
  bool ascii = s.size() <= sizeof narrow;
  for (std::size_t k = 0; ascii && k < s.size(); ++k) {
    ascii = s[k] < 0x80;
    narrow[k] = static_cast<char>(s[k]);
  }
  if (ascii)
    out.bytes.append(narrow, s.size());
  else
    text::append_utf8(s, out.bytes);
  out.count += s.size();
}
inline void put(utf8_sink& out, char32_t c) {
  if (c < 0x80) {
    out.bytes += static_cast<char>(c);
  } else {
    char bytes[4];
    out.bytes.append(bytes, static_cast<std::size_t>(text::put_utf8(c, bytes) - bytes));
  }
  ++out.count;
}
inline void put(utf8_sink& out, const text::shared_text& t) {
  out.bytes += t.utf8();
  out.count += t.size();
}
inline void put_spaces(utf8_sink& out, std::size_t n) {
  out.bytes.append(n, ' ');
  out.count += n;
}
// A wording written as a literal (a shared text could be made of one too).
template <class Out, std::size_t N>
void put(Out& out, const char32_t (&s)[N]) {
  put(out, std::u32string_view(s, N - 1));
}
// The same in UTF-8: the literals of the wordings are ASCII, narrowed with
// their length known.
template <std::size_t N>
void put(utf8_sink& out, const char32_t (&s)[N]) {
  static_assert(N > 1, "a wording is never empty");
  char narrow[N - 1];
  char32_t all = 0;
  for (std::size_t k = 0; k + 1 < N; ++k) {
    all |= s[k];
    narrow[k] = static_cast<char>(s[k]);
  }
  if (all < 0x80)
    out.bytes.append(narrow, N - 1);
  else
    text::append_utf8(std::u32string_view(s, N - 1), out.bytes);
  out.count += N - 1;
}

// The kinds the wordings tell apart, compared by their numbers instead of
// by their names.
struct block_kinds {
  const object_kind paragraph{"paragraph"}, blank{"blank"}, list{"list"}, olist{"olist"},
      table{"table"}, heading{"heading"}, quote{"quote"}, code{"code"}, rule{"rule"},
      list_item{"list_item"}, table_cell{"table_cell"}, link{"link"}, bold{"bold"}, italic{"italic"};
};
inline const block_kinds& kinds() {
  static const block_kinds all;
  return all;
}

// mdobject::append_speakable, written to either kind of output (defined for
// std::u32string and utf8_sink).
template <class Out>
void write_speakable(const mdobject& o, Out& out);

}  // namespace velmora::detail

// Conversions between the program's UTF-32 text and wxString. On Linux
// wxString holds 32-bit wchar_t, one code point each, so positions agree.
#pragma once

#include <string>
#include <string_view>

#include <wx/string.h>

namespace velmora::wxsupport {

static_assert(sizeof(wchar_t) == sizeof(char32_t), "wxString positions must be code points");

inline wxString to_wx(std::u32string_view s) {
  return wxString(reinterpret_cast<const wchar_t*>(s.data()), s.size());
}

inline std::u32string from_wx(const wxString& s) {
  const std::wstring w = s.ToStdWstring();
  return std::u32string(reinterpret_cast<const char32_t*>(w.data()), w.size());
}

}  // namespace velmora::wxsupport

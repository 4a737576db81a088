// UTF-16, the text form of the Windows interfaces the back-ends call.
#pragma once

#include <string>
#include <string_view>

namespace velmora::speech {

// A code unit that is no Unicode scalar value becomes U+FFFD.
std::u16string to_utf16(std::u32string_view text);
// An unpaired surrogate becomes U+FFFD.
std::u32string from_utf16(std::u16string_view text);

}  // namespace velmora::speech

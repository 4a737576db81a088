// speak: the one way to announce anything (stand-in: records, speaks nothing).
#pragma once

#include <string>
#include <string_view>

namespace velmora {
void speak(std::u32string_view text, bool interupt = false);
void speak(std::string_view utf8, bool interupt = false);
void speak(const char* utf8, bool interupt = false);
void speak(const std::string& utf8, bool interupt = false);
void speak(const std::u32string& text, bool interupt = false);
}  // namespace velmora

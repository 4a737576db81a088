// The base construction and the default operations of every back-end.
#include "speech/output.hpp"

#include "speech/load_library.hpp"

namespace velmora::speech {

// lib32 is taken only in a 32-bit process. Otherwise lib64 is used when set, so a 32-bit process
// of a class naming only lib64 loads that one. A load failure escapes the constructor as os_error.
Output::Output(output_info info, const platform::services& platform) : info_(std::move(info)) {
  is_32bit = platform.system->is_32bit();
  if (info_.lib32 && *is_32bit)
    lib = load_library(*info_.lib32, info_.cdll, platform);
  else if (info_.lib64)
    lib = load_library(*info_.lib64, info_.cdll, platform);
  // A class naming no library for this width still constructs; later calls then fail in
  // client_library.
  if (!lib) return;
  // bind returns false for a function the library does not export, and nothing is recorded for it.
  for (const auto& p : info_.argtypes) lib->bind(p.function, p.types);  // absent ones stay unbound
}

void Output::output(std::u32string_view text, bool interrupt) {
  const bool spoke = speak(text, interrupt);
  const bool brailled = braille(text);  // always, whatever speak gave
  // Take a speak and a braille that both return false, as the base versions do. This throws even
  // if text was in fact sent.
  if (!spoke && !brailled)
    throw std::runtime_error("Output <" + info_.class_name +
                             "> does not have any method defined to output");
}

std::optional<bool> Output::is_system_output() { return info_.system_output; }

bool Output::speak(std::u32string_view, bool) { return false; }

bool Output::braille(std::u32string_view) { return false; }

platform::library& Output::client_library() {
  if (!lib) throw platform::missing_function(info_.class_name + " has no client library loaded");
  return *lib;
}

}  // namespace velmora::speech

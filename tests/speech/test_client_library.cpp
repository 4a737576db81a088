// A small client library for the loader's tests: exported functions of each
// argument shape the back-ends use, in the C calling convention.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) std::int32_t client_status() { return 42; }

__attribute__((visibility("default"))) std::int32_t client_wide(const char16_t* text) {
  std::int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The length of the text, then the two numbers: "ab", 3, 4 gives 234.
__attribute__((visibility("default"))) std::int32_t client_command(const char16_t* text,
                                                                   std::int32_t a, std::int32_t b) {
  return client_wide(text) * 100 + a * 10 + b;
}

__attribute__((visibility("default"))) std::int32_t client_narrow(const char* text, std::int32_t a,
                                                                  std::int32_t b) {
  std::int32_t n = 0;
  while (text[n]) ++n;
  return n * 100 + a * 10 + b;
}

__attribute__((visibility("default"))) std::int32_t client_action(std::int32_t a) { return -a; }
}

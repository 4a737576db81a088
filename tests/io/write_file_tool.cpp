// Writes its second argument to the file its first names with atomic_write,
// in a process of its own that a test can stop, preload or trace. Exit
// status 0, or 1 with the error on standard error.
#include <cstdio>
#include <exception>
#include <string_view>

#include "io/atomic_write.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    velmora::io::atomic_write(argv[1], std::string_view(argv[2]));
  } catch (const std::exception& e) {
    std::fputs(e.what(), stderr);
    return 1;
  }
  return 0;
}

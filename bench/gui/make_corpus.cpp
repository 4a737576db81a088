// Writes the benchmark's mixed Markdown corpus of a given size to a file, so
// the GUI benchmark opens the same text the engine benchmark parses.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/corpus.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_corpus BYTES FILE\n");
    return 2;
  }
  const std::size_t bytes = std::strtoull(argv[1], nullptr, 10);
  const std::string text = velmora::bench::mixed_corpus(bytes);
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}

// Benchmark inputs: a deterministic mixed Markdown corpus, and hostile shapes
// that would make a careless parser quadratic. Sizes are in UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::bench {

// A mixed document of about `bytes` bytes (whole blocks, so it ends within a
// block's length past `bytes`): headings, nested bullet and numbered lists,
// pipe tables, inline and reference links, emphasis in Markdown and HTML,
// code spans and fenced blocks, quotes, HTML comments and non-ASCII text.
// The same seed always gives the same text.
std::string mixed_corpus(std::size_t bytes, std::uint64_t seed = 20240601);

// One hostile input shape: `prefix` once, then `head` repeated until the text
// holds half of `bytes` (when `head` is not empty), then `middle` once, then
// `unit` repeated until the text holds `bytes` bytes.
struct hostile_shape {
  std::string name;
  std::string prefix;
  std::string unit;
  std::string head = {};
  std::string middle = {};
  std::string make(std::size_t bytes) const;
};

std::vector<hostile_shape> hostile_shapes();

}  // namespace velmora::bench

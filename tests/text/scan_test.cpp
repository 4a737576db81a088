// The vector scan must find exactly what the plain loop finds, wherever the
// hit falls against the sixteen-unit blocks and the plain tail after them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/scan.hpp"

using namespace velmora::text;

namespace {

struct named_set {
  const char* name;
  unit_set set;
  std::vector<char32_t> in;   // units of the set, the edges of its ranges among them
  std::vector<char32_t> out;  // units just outside it
};

const std::vector<named_set>& sets() {
  static const std::vector<named_set> all = {
      {"one value", unit_set::of({'('}), {'('}, {'\'', ')', 0x28 + 0x100, 0x80 | '('}},
      {"not ASCII", NOT_ASCII, {0x80, 0xFF}, {0x00, 0x7F}},
      {"line-break candidates", unit_set::of({0xC2, 0xE2}).or_at_most(0x1E),
       {0x00, 0x1E, 0xC2, 0xE2}, {0x1F, 0xC1, 0xC3, 0xE1, 0xFF}},
      {"eight values", unit_set::of({'<', '[', '!', '*', '_', '`', ']', 0x17F}),
       {'<', '[', '!', '*', '_', '`', ']', 0x17F}, {'a', '(', 0x7F, 0x3C + 0x100}},
      // The edges of the UTF-32 scan that narrows units to bytes: 0xFF and 0
      // stand for every unit above 0xFF and above 0x7FFFFFFF there, so a set
      // holding either must be compared unit by unit.
      {"0xFE and 0xFF", unit_set::of({0xFE, 0xFF}), {0xFE, 0xFF}, {0xFD, 0x100, 0x1FE, 0x1FF, 0x1F600, 0x80000000}},
      {"0 and 1", unit_set::of({0x00, 0x01}), {0x00, 0x01}, {0x02, 0x100, 0x80000000, 0xFFFFFFFF}},
  };
  return all;
}

// UTF-32 only: ranges that reach the units whose top bit is set.
const std::vector<named_set>& wide_sets() {
  static const std::vector<named_set> all = {
      {"from U+D800", unit_set{}.or_at_least(0xD800), {0xD800, 0xFFFD, 0x10FFFF, 0x80000000, 0xFFFFFFFF},
       {0, 0xD7FF}},
      {"up to 0x7FFFFFFF", unit_set::of({0xFFFFFFFF}).or_at_most(0x7FFFFFFF), {0, 0x7FFFFFFF, 0xFFFFFFFF},
       {0x80000000, 0xFFFFFFFE}},
      {"one value beyond U+FFFF", unit_set::of({0x1F600}), {0x1F600}, {0x1F601, 0xF600, 0x1F600 ^ 0x80000000}},
  };
  return all;
}

// For every text length up to 40 and start up to 17: no hit, then a hit at
// each place, the unit of the set varying, with units just outside it around.
template <class Unit>
void check_every_place(const named_set& named) {
  SCOPED_TRACE(named.name);
  using view = std::basic_string_view<Unit>;
  // A byte text holds only the units a byte can hold.
  const auto fits = [](const std::vector<char32_t>& units) {
    std::vector<char32_t> out;
    for (const char32_t u : units)
      if (sizeof(Unit) == 4 || u <= 0xFF) out.push_back(u);
    return out;
  };
  const named_set s{named.name, named.set, fits(named.in), fits(named.out)};
  for (std::size_t n = 0; n <= 40; ++n) {
    std::basic_string<Unit> t(n, Unit{});
    for (std::size_t k = 0; k < n; ++k) t[k] = static_cast<Unit>(s.out[k % s.out.size()]);
    for (std::size_t from = 0; from <= 17; ++from) {
      ASSERT_EQ(find_in_set(view(t), from, s.set), view::npos) << "n " << n << " from " << from;
      for (std::size_t at = 0; at < n; ++at) {
        std::basic_string<Unit> u = t;
        u[at] = static_cast<Unit>(s.in[(at + n) % s.in.size()]);
        const std::size_t want = at >= from ? at : view::npos;
        ASSERT_EQ(find_in_set_plain(view(u), from, s.set), want) << "n " << n << " from " << from << " at " << at;
        ASSERT_EQ(find_in_set(view(u), from, s.set), want) << "n " << n << " from " << from << " at " << at;
      }
    }
  }
}

TEST(Scan, FindsWhatThePlainLoopFindsAtEveryPlace) {
  for (const named_set& s : sets()) {
    check_every_place<char>(s);
    check_every_place<char32_t>(s);
  }
  for (const named_set& s : wide_sets()) check_every_place<char32_t>(s);
}

// Many hits, of both kinds and at random, walked from one to the next as
// the engine walks them.
TEST(Scan, WalksEveryHitOfARandomTextInOrder) {
  std::mt19937 rng(7);
  for (const named_set& s : sets()) {
    SCOPED_TRACE(s.name);
    for (int round = 0; round < 200; ++round) {
      std::string bytes(rng() % 100, '\0');
      for (char& c : bytes) c = static_cast<char>(rng() % 4 == 0 ? s.in[rng() % s.in.size()] : rng() % 256);
      std::u32string wide(bytes.size(), U'\0');
      for (std::size_t k = 0; k < bytes.size(); ++k)
        wide[k] = rng() % 8 == 0 ? static_cast<char32_t>(rng()) : static_cast<unsigned char>(bytes[k]);
      for (std::size_t a = find_in_set_plain(std::string_view(bytes), 0, s.set), b = find_in_set(bytes, 0, s.set);;
           a = find_in_set_plain(std::string_view(bytes), a + 1, s.set), b = find_in_set(bytes, b + 1, s.set)) {
        ASSERT_EQ(a, b);
        if (a == std::string_view::npos) break;
      }
      // The walker, from a random start, stopping at a random hit.
      const std::size_t from = bytes.empty() ? 0 : rng() % bytes.size();
      std::vector<std::size_t> walked, plain;
      const std::size_t stop_after = rng() % 6;
      const std::size_t stopped = find_each_in_set(std::string_view(bytes), from, s.set, [&](std::size_t k) {
        walked.push_back(k);
        return walked.size() > stop_after;
      });
      for (std::size_t k = find_in_set_plain(std::string_view(bytes), from, s.set);
           k != std::string_view::npos && plain.size() <= stop_after;
           k = find_in_set_plain(std::string_view(bytes), k + 1, s.set))
        plain.push_back(k);
      ASSERT_EQ(walked, plain);
      ASSERT_EQ(stopped, plain.size() > stop_after ? plain.back() : std::string_view::npos);
      const std::u32string_view w = wide;
      for (std::size_t a = find_in_set_plain(w, 0, s.set), b = find_in_set(w, 0, s.set);;
           a = find_in_set_plain(w, a + 1, s.set), b = find_in_set(w, b + 1, s.set)) {
        ASSERT_EQ(a, b);
        if (a == std::u32string_view::npos) break;
      }
    }
  }
}

}  // namespace

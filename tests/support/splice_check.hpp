// What the splice tests and the splice fuzz target share: a whole rendering
// kept as a reader keeps it, a splice applied to it, and a comparison with a
// fresh rendering that names the first difference.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/mdparser.hpp"
#include "engine/splice.hpp"
#include "text/utf8.hpp"

namespace velmora::testing {

struct whole_rendering {
  std::u32string reader_text;
  std::vector<mdobject> objects;
  std::vector<mdobject> blocks;
  std::vector<block_place> places;
  std::vector<std::pair<std::size_t, std::size_t>> comments;
};

inline whole_rendering render_whole(std::u32string_view source, const ReaderOptions& options) {
  mdparser parser(source, options);
  auto [text, view] = parser.reader_document();
  whole_rendering r;
  r.reader_text = text.str();
  r.places = block_places(parser.objects);
  place_in_reader(r.places, view);
  r.objects = std::move(view.objects);
  r.blocks = std::move(parser.objects);
  r.comments = comment_ranges(parser.text);
  return r;
}

// Splices the rendering of `new_text` into `r`; false, with `r` untouched,
// when the splice asks for a whole rendering.
inline bool splice_into(whole_rendering& r, std::u32string_view new_text, const text_change& change,
                        const ReaderOptions& options) {
  const rendered_state state{&r.places, &r.objects, r.reader_text.size(), &r.comments};
  auto splice = plan_splice(state, new_text, change, options);
  if (!splice) return false;
  r.reader_text.replace(splice->reader_pos, splice->reader_removed, splice->reader_inserted);
  r.comments = splice->comments;
  apply_splice(*splice, r.blocks);
  apply_splice(*splice, r.places, r.objects);
  return true;
}

// Whether two maps hold the same value under `k`, read through the typed
// getters: what the values are, not where they are kept.
inline bool same_value(const extra_map& a, const extra_map& b, extra_key k) {
  const auto eq = [](const auto* x, const auto* y) { return (x == nullptr) == (y == nullptr) && (!x || *x == *y); };
  return a.integer(k) == b.integer(k) && eq(a.text(k), b.text(k)) && eq(a.kind(k), b.kind(k)) &&
         eq(a.rows(k), b.rows(k)) && (k != extra_key::items || eq(a.items(), b.items())) &&
         (k != extra_key::item_meta || eq(a.meta(), b.meta()));
}

inline std::string describe(const mdobject& o) {
  return o.type + "[" + std::to_string(o.start) + "," + std::to_string(o.end) + "]=" + std::string(o.text.utf8());
}

inline std::string object_difference(const mdobject& a, const mdobject& b) {
  if (a.type != b.type || a.start != b.start || a.end != b.end || a.level != b.level || a.text != b.text)
    return describe(a) + " against " + describe(b);
  if (a.extra.size() != b.extra.size()) return "extra count of " + describe(a);
  auto x = a.extra.begin();
  for (auto y = b.extra.begin(); y != b.extra.end(); ++x, ++y) {
    if (x->first != y->first || x->type != y->type || !same_value(a.extra, b.extra, x->first))
      return "extra value " + std::string(extra_key_name(x->first)) + " of " + describe(a);
  }
  return {};
}

// The first difference between two renderings, or nothing.
inline std::string rendering_difference(const whole_rendering& got, const whole_rendering& want) {
  if (got.reader_text != want.reader_text)
    return "reader text:\n" + text::to_utf8(got.reader_text) + "\n--- against ---\n" + text::to_utf8(want.reader_text);
  if (got.objects.size() != want.objects.size())
    return "object count " + std::to_string(got.objects.size()) + " against " + std::to_string(want.objects.size());
  for (std::size_t k = 0; k < got.objects.size(); ++k)
    if (auto d = object_difference(got.objects[k], want.objects[k]); !d.empty()) return "object " + std::to_string(k) + ": " + d;
  if (got.blocks.size() != want.blocks.size())
    return "block count " + std::to_string(got.blocks.size()) + " against " + std::to_string(want.blocks.size());
  for (std::size_t k = 0; k < got.blocks.size(); ++k)
    if (auto d = object_difference(got.blocks[k], want.blocks[k]); !d.empty()) return "block " + std::to_string(k) + ": " + d;
  if (got.places != want.places) {
    for (std::size_t k = 0; k < got.places.size() && k < want.places.size(); ++k)
      if (!(got.places[k] == want.places[k]))
        return "place " + std::to_string(k) + ": reader " + std::to_string(got.places[k].reader_start) + "," +
               std::to_string(got.places[k].reader_end) + " against " + std::to_string(want.places[k].reader_start) +
               "," + std::to_string(want.places[k].reader_end);
    return "place count";
  }
  if (got.comments != want.comments) return "comment ranges";
  return {};
}

}  // namespace velmora::testing

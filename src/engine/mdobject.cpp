/*
 * Gives each object kind name a number for the life of the process, keeps an object's extra values
 * in compact 8-byte entries, and writes objects as speakable wording. An extra_map is a view, an
 * offset and a count, into a shared buffer whose entries hold small values inline and index side
 * tables for wide integers, texts and shared owned objects. extra_arena packs many such views into
 * one chunk, while set first copies a shared or partial view into a buffer of its own. The wording
 * writers read these entries through items, meta and rows, and render into either a UTF-32 string
 * or a UTF-8 sink.
 */
#include "engine/mdobject.hpp"

#include <algorithm>
#include <bit>
#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>
#include <variant>

#include "engine/wording.hpp"
#include "text/memory_policy.hpp"

namespace velmora {

std::string_view extra_key_name(extra_key k) {
  switch (k) {
    case extra_key::raw: return "raw";
    case extra_key::rows: return "rows";
    case extra_key::raw_rows: return "raw_rows";
    case extra_key::items: return "items";
    case extra_key::item_meta: return "item_meta";
    case extra_key::source_start: return "source_start";
    case extra_key::source_end: return "source_end";
    case extra_key::parent_type: return "parent_type";
    case extra_key::item_index: return "item_index";
    case extra_key::row_index: return "row_index";
    case extra_key::col_index: return "col_index";
    case extra_key::target: return "target";
  }
  // Reached only for a value that none of the cases name, such as one cast from an integer.
  return "?";
}

namespace {

// The kind names, each held once per process and numbered: the engine's own
// first, then any other name as it is first met.
struct kind_names {
  // The engine's names take numbers 0 to 14 and every other name gets 15 onward; EMPTY is the
  // number of "", the last known name and the default kind.
  static constexpr std::uint32_t KNOWN_COUNT = 15;
  static constexpr std::uint32_t EMPTY = 14;
  // Position here is each name's number, so changing the order renumbers every kind stored as a
  // number.
  const std::string known[KNOWN_COUNT] = {"paragraph", "blank", "list", "olist", "table", "heading",
                                          "quote", "code", "rule", "list_item", "table_cell", "link",
                                          "bold", "italic", ""};
  // Guards only `others`; `known` is never written, so it is searched without the lock.
  std::mutex lock;
  std::deque<std::string> others;  // a deque: a name never moves once added
};

// Function-local static: built on first use, with initialisation that the language makes
// thread-safe.
kind_names& names() {
  static kind_names all;
  return all;
}

// The search and the append happen under one lock, so a name is never added twice. Example: the
// first new name "note" gets 15 and the next new one gets 16, and asking for "note" again returns
// 15.
std::uint32_t kind_index(std::string_view name) {
  kind_names& all = names();
  for (std::uint32_t i = 0; i < kind_names::KNOWN_COUNT; ++i)
    if (all.known[i] == name) return i;
  const std::lock_guard<std::mutex> hold(all.lock);
  for (std::size_t i = 0; i < all.others.size(); ++i)
    if (all.others[i] == name) return kind_names::KNOWN_COUNT + static_cast<std::uint32_t>(i);
  all.others.emplace_back(name);
  return kind_names::KNOWN_COUNT + static_cast<std::uint32_t>(all.others.size() - 1);
}

}  // namespace

// The number of a kind name held in the list (a name of object_kind).
static std::uint32_t kind_index_of(const std::string* name) {
  kind_names& all = names();
  // std::less gives a total order over pointers into unrelated arrays, where the built-in < leaves
  // it unspecified; an address inside `known` gives its number by subtraction.
  const std::less<const std::string*> before;
  if (!before(name, all.known) && before(name, all.known + kind_names::KNOWN_COUNT))
    return static_cast<std::uint32_t>(name - all.known);
  {
    const std::lock_guard<std::mutex> hold(all.lock);
    for (std::size_t i = 0; i < all.others.size(); ++i)
      if (&all.others[i] == name) return kind_names::KNOWN_COUNT + static_cast<std::uint32_t>(i);
  }
  // A string that is not one held in the table is found by its text, which may add it.
  return kind_index(*name);
}

// Other names live in a deque, which keeps references valid as it grows at the end, so the
// returned reference outlives the lock.
static const std::string& kind_name(std::uint32_t index) noexcept {
  kind_names& all = names();
  if (index < kind_names::KNOWN_COUNT) return all.known[index];
  const std::lock_guard<std::mutex> hold(all.lock);
  return all.others[index - kind_names::KNOWN_COUNT];
}

const std::string& object_kind::name_of(std::uint32_t index) noexcept { return kind_name(index); }

// Interns the name, then keeps the address that object_kind's str gives; put and keep turn that
// address back into the number.
extra_value::extra_value(std::string_view kind) : extra_variant(&object_kind(kind).str()) {}
extra_value::extra_value(const object_kind& kind) : extra_variant(&kind.str()) {}

object_kind::object_kind() : index_(kind_names::EMPTY) {}
object_kind::object_kind(std::string_view name) : index_(kind_index(name)) {}

// On 64-bit builds a field added to mdobject that grows the record stops the build here.
static_assert(sizeof(void*) != 8 || sizeof(mdobject) == 64, "an object record is kept in 64 bytes");

namespace {

using tag = extra_map::entry::tag;
// An entry is a key, a tag and a 32-bit value; anything that does not fit is kept in a side table
// and the value is its index.
static_assert(sizeof(extra_map::entry) == 8, "an entry is kept in 8 bytes");

// The tags whose value indexes `owners`.
bool keeps_owner(tag t) { return t == tag::items || t == tag::rows || t == tag::meta; }

}  // namespace

// Resolves an entry's index to the object in its side table; integer, boolean and wide entries
// give nullptr and are read through integer instead.
const void* extra_map::buffer::pointer(const entry& e) const {
  switch (e.type) {
    case tag::text: return &text_at(e.value);
    case tag::kind: return &kind_name(e.value);
    case tag::items:
    case tag::rows:
    case tag::meta: return owners[e.value].get();
    default: return nullptr;
  }
}

void extra_map::buffer::put(std::size_t first, extra_key k, const extra_value& v) {
  entry e{};
  e.first = k;
  std::shared_ptr<const void> keeper;
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::int64_t>) {
          // Example: 5 is kept inline as an integer, while -1 or 2^32 become wide and their value
          // is replaced below by an index into `wides`.
          e.type = x >= 0 && x <= std::int64_t{UINT32_MAX} ? tag::integer : tag::wide;
          e.value = static_cast<std::uint32_t>(x);
        } else if constexpr (std::is_same_v<X, bool>) {
          e.type = tag::boolean;
          e.value = x ? 1 : 0;
        } else if constexpr (std::is_same_v<X, const std::string*>) {
          e.type = tag::kind;
          e.value = kind_index_of(x);
        } else if constexpr (std::is_same_v<X, text::shared_text>) {
          e.type = tag::text;
        } else {
          using T = typename X::element_type;
          if constexpr (std::is_same_v<T, const list_items>)
            e.type = tag::items;
          else if constexpr (std::is_same_v<T, const shared_rows>)
            e.type = tag::rows;
          else
            e.type = tag::meta;
          // Holding the shared pointer keeps the list, rows or metadata alive as long as this
          // buffer.
          keeper = x;
        }
      },
      static_cast<const extra_variant&>(v));
  // Only entries from `first` on count, so a key held by another map in the same chunk is never
  // overwritten.
  entry* same = nullptr;
  for (std::size_t i = first; i < entries.size(); ++i)
    if (entries[i].first == k) same = &entries[i];
  // A replaced value's place is reused; the value it held goes with it.
  if (e.type == tag::wide) {
    const std::int64_t x = std::get<std::int64_t>(v);
    // A slot is reused only when the old entry used the same side table; otherwise a new slot is
    // taken.
    if (same && same->type == tag::wide) {
      e.value = same->value;
      wides[e.value] = x;
    } else {
      e.value = static_cast<std::uint32_t>(wides.size());
      wides.push_back(x);
    }
  } else if (e.type == tag::text) {
    const auto& t = std::get<text::shared_text>(v);
    if (same && same->type == tag::text) {
      e.value = same->value;
      text_at(e.value) = t;
    } else {
      e.value = keep_text(t);
    }
  } else if (keeper) {
    if (same && keeps_owner(same->type)) {
      e.value = same->value;
      owners[e.value] = std::move(keeper);
    } else {
      e.value = static_cast<std::uint32_t>(owners.size());
      owners.push_back(std::move(keeper));
    }
  }
  if (same)
    *same = e;
  else
    entries.push_back(e);
}

// Blocks double in size and never move, so a handle's address stays valid as more texts are added.
// Example: the counts 1, 2 and 4 add blocks of 1, 2 and 4 handles, which hold indices 0, 1 to 2,
// and 3 to 6.
std::uint32_t extra_map::buffer::keep_text(text::shared_text t) {
  const std::uint32_t i = text_count++;
  // Block k holds 2^k handles, from index 2^k - 1 on.
  if (std::has_single_bit(text_count)) texts.push_back(std::make_unique<text::shared_text[]>(text_count));
  text_at(i) = std::move(t);
  return i;
}

text::shared_text& extra_map::buffer::text_at(std::uint32_t i) const {
  // Example: i = 5 gives i + 1 = 6, k = 2 and slot 6 - 4 = 2, the third handle of the block that
  // starts at index 3.
  const int k = std::bit_width(i + 1) - 1;
  return texts[static_cast<std::size_t>(k)][(i + 1) - (std::uint32_t{1} << k)];
}

// Integer, boolean and kind values mean the same in any buffer and are copied as they are; texts
// and wide numbers are re-kept here, and owners share the same object through a copied shared
// pointer.
void extra_map::buffer::copy(const entry& e, const buffer& from) {
  entry c = e;
  if (e.type == tag::text) {
    c.value = keep_text(from.text_at(e.value));
  } else if (e.type == tag::wide) {
    c.value = static_cast<std::uint32_t>(wides.size());
    wides.push_back(from.wides[e.value]);
  } else if (keeps_owner(e.type)) {
    c.value = static_cast<std::uint32_t>(owners.size());
    owners.push_back(from.owners[e.value]);
  }
  entries.push_back(c);
}

extra_map::extra_map(std::initializer_list<item> entries) {
  // An empty list makes no buffer at all.
  if (entries.size() == 0) return;
  store_ = ref(new buffer());
  store_->entries.reserve(entries.size());
  // Every put starts at 0, so a repeated key replaces its earlier value.
  for (const auto& [k, v] : entries) store_->put(0, k, v);
  count_ = static_cast<std::uint32_t>(store_->entries.size());
}

// A linear scan over this map's entries only, returning the first entry with the key.
const extra_map::entry* extra_map::find(extra_key k) const {
  for (const auto& e : *this)
    if (e.first == k) return &e;
  return nullptr;
}

void extra_map::set(extra_key k, extra_value v) {
  // Entries of its own first: whole buffer, from the start, used by this map alone.
  if (!store_ || offset_ != 0 || store_->entries.size() != count_ || !store_.alone()) {
    ref own(new buffer());
    own->entries.reserve(count_ + 1);
    for (const auto& e : *this) own->copy(e, *store_);
    store_ = std::move(own);
    offset_ = 0;
  }
  store_->put(0, k, v);
  count_ = static_cast<std::uint32_t>(store_->entries.size());
}

extra_map::buffer& extra_arena::room(std::size_t n) {
  // A chunk is filled only within its reserved capacity, so its entries never move once written; a
  // request that does not fit starts a new chunk, and the old one stays with the maps that hold
  // it.
  if (chunk_ && chunk_->entries.capacity() - chunk_->entries.size() >= n) [[likely]]
    return *chunk_;
  return new_chunk(n);
}

extra_map::buffer& extra_arena::new_chunk(std::size_t n) {
  chunk_ = extra_map::ref(new extra_map::buffer());
  // A request larger than the usual chunk gets a chunk of its own size.
  chunk_->entries.reserve(std::max(chunk_entries_, n));
  text::note_fresh_buffer_for(chunk_->entries);
  return *chunk_;
}

extra_map extra_arena::keep(std::initializer_list<extra_map::item> entries) {
  extra_map m;
  if (entries.size() == 0) return m;
  auto& chunk = room(entries.size());
  m.offset_ = static_cast<std::uint32_t>(chunk.entries.size());
  // Later entries with a key already given replace it, as set would. A key
  // given for the first time with a number or a kind is written as it is.
  std::uint32_t seen = 0;
  for (const auto& [k, v] : entries) {
    // One bit per key number, so every key must be below 32.
    const std::uint32_t bit = std::uint32_t{1} << static_cast<unsigned>(k);
    const bool first = (seen & bit) == 0;
    seen |= bit;
    const auto& value = static_cast<const extra_variant&>(v);
    if (first) {
      // Example: {raw: text, item_index: 3, item_index: 4} writes the first two directly, and the
      // third goes through put, which finds the 3 among this map's entries and makes it 4.
      if (const auto* x = std::get_if<std::int64_t>(&value); x && *x >= 0 && *x <= std::int64_t{UINT32_MAX}) {
        chunk.entries.push_back({k, tag::integer, static_cast<std::uint32_t>(*x)});
        continue;
      }
      if (const auto* x = std::get_if<const std::string*>(&value)) {
        chunk.entries.push_back({k, tag::kind, kind_index_of(*x)});
        continue;
      }
      if (const auto* x = std::get_if<text::shared_text>(&value)) {
        chunk.entries.push_back({k, tag::text, chunk.keep_text(*x)});
        continue;
      }
    }
    chunk.put(m.offset_, k, v);
  }
  m.count_ = static_cast<std::uint32_t>(chunk.entries.size() - m.offset_);
  m.store_ = chunk_;
  return m;
}

extra_map extra_arena::keep_with_range(const extra_map& base, std::int64_t source_start,
                                       std::int64_t source_end) {
  extra_map m;
  // Room for the base's entries plus the two range keys, all kept in one chunk.
  auto& chunk = room(base.size() + 2);
  m.offset_ = static_cast<std::uint32_t>(chunk.entries.size());
  bool has_range = false;
  for (const auto& e : base) {
    chunk.copy(e, *base.store_);
    has_range = has_range || e.first == extra_key::source_start || e.first == extra_key::source_end;
  }
  // Offsets are never negative and fit 32 bits (the parser refuses a longer
  // text): when neither key is there yet, both entries are written as they are.
  const auto fits = [](std::int64_t x) { return x >= 0 && x <= std::int64_t{UINT32_MAX}; };
  // When the base already holds a range key or a value needs a wide slot, put replaces the old
  // entry or widens the value.
  if (!has_range && fits(source_start) && fits(source_end)) {
    chunk.entries.push_back({extra_key::source_start, tag::integer, static_cast<std::uint32_t>(source_start)});
    chunk.entries.push_back({extra_key::source_end, tag::integer, static_cast<std::uint32_t>(source_end)});
  } else {
    chunk.put(m.offset_, extra_key::source_start, source_start);
    chunk.put(m.offset_, extra_key::source_end, source_end);
  }
  m.count_ = static_cast<std::uint32_t>(chunk.entries.size() - m.offset_);
  m.store_ = chunk_;
  return m;
}

// The entries are copied as given, with no merging of duplicate keys; a text, wide or owner entry
// here would be read against this chunk's side tables, so these entries hold their values inline.
extra_map extra_arena::keep_entries(std::initializer_list<extra_map::entry> entries) {
  extra_map m;
  if (entries.size() == 0) return m;
  auto& chunk = room(entries.size());
  m.offset_ = static_cast<std::uint32_t>(chunk.entries.size());
  chunk.entries.insert(chunk.entries.end(), entries.begin(), entries.end());
  m.count_ = static_cast<std::uint32_t>(entries.size());
  m.store_ = chunk_;
  return m;
}

extra_map extra_arena::keep_entries(extra_key text_key, text::shared_text text,
                                    std::initializer_list<extra_map::entry> entries) {
  extra_map m;
  auto& chunk = room(entries.size() + 1);
  m.offset_ = static_cast<std::uint32_t>(chunk.entries.size());
  // The text is kept in this chunk and its entry comes first, followed by the given entries.
  chunk.entries.push_back({text_key, tag::text, chunk.keep_text(std::move(text))});
  chunk.entries.insert(chunk.entries.end(), entries.begin(), entries.end());
  m.count_ = static_cast<std::uint32_t>(entries.size() + 1);
  m.store_ = chunk_;
  return m;
}

std::optional<std::int64_t> extra_map::integer(extra_key k) const {
  const entry* e = find(k);
  if (!e) return std::nullopt;
  // A boolean reads as 0 or 1; a text, kind or owner entry gives nullopt.
  if (e->type == tag::integer || e->type == tag::boolean) return e->value;
  if (e->type == tag::wide) return store_->wides[e->value];
  return std::nullopt;
}

template <class T>
const T* extra_map::pointer_of(extra_key k, entry::tag t) const {
  const entry* e = find(k);
  // The tag must match, so asking for a text as a kind gives nullptr.
  return e && e->type == t ? static_cast<const T*>(store_->pointer(*e)) : nullptr;
}

const text::shared_text* extra_map::text(extra_key k) const {
  return pointer_of<text::shared_text>(k, tag::text);
}

const std::string* extra_map::kind(extra_key k) const { return pointer_of<std::string>(k, tag::kind); }

const list_items* extra_map::items() const { return pointer_of<list_items>(extra_key::items, tag::items); }

const std::vector<item_meta>* extra_map::meta() const {
  return pointer_of<std::vector<item_meta>>(extra_key::item_meta, tag::meta);
}

const shared_rows* extra_map::rows(extra_key k) const { return pointer_of<shared_rows>(k, tag::rows); }

extra_value share(list_items v) { return extra_variant(std::make_shared<const list_items>(std::move(v))); }
// All strings are packed into one shared UTF-8 string, and each item refers to its own byte
// stretch. Example: {"ab", "é"} gives four bytes with ends {2, 4}, so the items cover bytes 0 to 2
// and 2 to 4, with character counts 2 and 1.
extra_value share(const std::vector<std::u32string>& v) {
  auto all = std::make_shared<std::string>();
  std::vector<std::size_t> ends;
  ends.reserve(v.size());
  for (const auto& t : v) {
    text::append_utf8(t, *all);
    ends.push_back(all->size());
  }
  list_items items;
  items.reserve(v.size());
  std::size_t at = 0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    items.push_back(text::shared_text::of_bytes(all, at, ends[k] - at, v[k].size()));
    at = ends[k];
  }
  return share(std::move(items));
}
extra_value share(const table_rows& v) { return share(shared_rows(v)); }
extra_value share(shared_rows v) { return extra_variant(std::make_shared<const shared_rows>(std::move(v))); }
extra_value share(std::vector<item_meta> v) {
  return extra_variant(std::make_shared<const std::vector<item_meta>>(std::move(v)));
}

// The digits are ASCII, so each char widens directly to a char32_t.
std::u32string to_u32(std::int64_t n) {
  const std::string s = std::to_string(n);
  return std::u32string(s.begin(), s.end());
}

namespace {

using detail::put;
using detail::put_spaces;

// Writes n in decimal to end before `end`, and returns where it starts.
template <class Char>
Char* decimal(std::int64_t n, Char* end) {
  Char* p = end;
  // Negative numbers through their unsigned magnitude, so the smallest one works too.
  std::uint64_t v = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  do {
    *--p = static_cast<Char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (n < 0) *--p = static_cast<Char>('-');
  return p;
}

// Appends n in decimal.
template <class Out>
void append_number(Out& out, std::int64_t n) {
  // 24 characters is enough: the longest value is 19 digits and a sign.
  char32_t digits[24];
  const char32_t* p = decimal(n, digits + 24);
  put(out, std::u32string_view(p, static_cast<std::size_t>(digits + 24 - p)));
}
// The same, its ASCII digits written as they are.
void append_number(detail::utf8_sink& out, std::int64_t n) {
  char digits[24];
  const char* p = decimal(n, digits + 24);
  const auto size = static_cast<std::size_t>(digits + 24 - p);
  out.bytes.append(p, size);
  out.count += size;
}

// Appends the item lines of a list object, each after `sep` (the first one
// too when `sep_first`), or calls nothing for other kinds.
template <class Each>
void for_each_list_line(const mdobject& o, Each&& each) {
  // A list without items or metadata reads as empty rather than null.
  static const list_items no_items;
  static const std::vector<item_meta> no_meta;
  const auto* items_p = o.extra.items();
  const auto* meta_p = o.extra.meta();
  const auto& items = items_p ? *items_p : no_items;
  const auto& meta = meta_p ? *meta_p : no_meta;
  static const char32_t BULLETS[4] = {U'\u2022', U'\u25E6', U'\u25AA', U'\u25AB'};
  const bool olist = o.type == detail::kinds().olist;
  static const item_meta none{};
  for (std::size_t k = 0; k < items.size(); ++k) {
    // Items beyond the metadata's length use defaults: level 0, numbered as the list's kind.
    const item_meta& entry = k < meta.size() ? meta[k] : none;
    std::int64_t level = entry.level.value_or(0);
    // A negative level is treated as 0, so the indent size and the bullet index are never
    // negative.
    if (level < 0) level = 0;
    // An item's own ordered flag overrides the kind of the list.
    const bool numbered = entry.ordered.has_value() ? *entry.ordered : olist;
    each([&](auto& line) {
      put_spaces(line, static_cast<std::size_t>(level) * 2);
      if (numbered) {
        // A given number is written as its text; otherwise items count from 1 by their position.
        if (entry.number)
          put(line, std::u32string_view(*entry.number));
        else
          append_number(line, static_cast<std::int64_t>(k) + 1);
        put(line, U'.');
      } else {
        // The bullet cycles with depth: level 5 uses the second bullet.
        put(line, BULLETS[level % 4]);
      }
      put(line, U' ');
      put(line, items[k]);
    });
  }
}

// The column count comes from the first row alone; each row then writes as many cells as it has.
template <class Out>
void append_table_wording(const extra_map& extra, Out& out) {
  const shared_rows* rows = extra.rows(extra_key::rows);
  if (!rows || rows->empty()) {
    put(out, U"Table. End of table.");
    return;
  }
  put(out, U"Table with ");
  append_number(out, static_cast<std::int64_t>(rows->size()));
  put(out, U" rows and ");
  append_number(out, static_cast<std::int64_t>(rows->row_size(0)));
  put(out, U" columns.");
  for (std::size_t r = 0; r < rows->size(); ++r) {
    const std::size_t cells = rows->row_size(r);
    for (std::size_t c = 0; c < cells; ++c) {
      put(out, U'\n');
      // The first row counts as row 1, so data rows are numbered from 2. Example: a header and two
      // data rows read "Table with 3 rows", then Header, Row 2 and Row 3.
      if (r == 0) {
        put(out, U"Header");
      } else {
        put(out, U"Row ");
        append_number(out, static_cast<std::int64_t>(r) + 1);
      }
      put(out, U", column ");
      append_number(out, static_cast<std::int64_t>(c) + 1);
      put(out, U": ");
      put(out, rows->cell(r, c));
    }
  }
  put(out, U"\nEnd of table.");
}

}  // namespace

// Each line is the item as the spoken list writes it, without the leading line feed.
std::vector<std::u32string> mdobject::list_lines() const {
  std::vector<std::u32string> lines;
  if (type != "list" && type != "olist") return lines;
  for_each_list_line(*this, [&](auto&& write) {
    std::u32string line;
    write(line);
    lines.push_back(std::move(line));
  });
  return lines;
}

namespace detail {

template <class Out>
void write_speakable(const mdobject& o, Out& out) {
  const auto& type = o.type;
  const auto& level = o.level;
  const auto& text = o.text;
  const auto& extra = o.extra;
  // Kinds are compared with the engine's own kind table; paragraphs and any kind not named here
  // speak their text alone.
  const block_kinds& K = kinds();
  if (type == K.heading) {
    put(out, U"Heading level ");
    append_number(out, level);
    put(out, U": ");
    put(out, text);
  } else if (type == K.list || type == K.olist) {
    const auto* items = extra.items();
    put(out, type == K.olist ? std::u32string_view(U"Numbered list") : std::u32string_view(U"List"));
    put(out, U" of ");
    // A list without an items entry is announced as having 0 items.
    append_number(out, items ? static_cast<std::int64_t>(items->size()) : 0);
    put(out, U" items.");
    for_each_list_line(o, [&](auto&& write) {
      put(out, U'\n');
      write(out);
    });
  } else if (type == K.quote) {
    put(out, U"Block quote starts.\n");
    put(out, text);
    put(out, U"\nEnd of block quote.");
  } else if (type == K.table) {
    append_table_wording(extra, out);
  } else if (type == K.rule) {
    put(out, U"Separator.");
  } else if (type == K.code) {
    put(out, U"Code block.\n");
    put(out, text);
    put(out, U"\nEnd of code block.");
  } else if (type == K.blank) {
    put(out, U"Blank.");
  } else {
    put(out, text);
  }
}

// Both sinks are instantiated here, so the template's definition can stay in this file.
template void write_speakable(const mdobject&, std::u32string&);
template void write_speakable(const mdobject&, utf8_sink&);

}  // namespace detail

void mdobject::append_speakable(std::u32string& out) const { detail::write_speakable(*this, out); }

std::u32string mdobject::speakable() const {
  std::u32string out;
  append_speakable(out);
  return out;
}

}  // namespace velmora

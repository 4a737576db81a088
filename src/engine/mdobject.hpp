// mdobject: the one record type of the Markdown engine.
//
// Every source block that mdparser finds and every object of the reader text
// is an mdobject. Offsets are code-point offsets: into mdparser::text for
// source blocks, into the reader text for reader objects. `end` is one past
// the last character; a block on an unterminated last line may end one past
// the text, so every slice taken with these offsets must clamp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/shared_rows.hpp"
#include "text/shared_text.hpp"

namespace velmora {

// The kind of an object ("paragraph", "list_item", ...): a name held once per
// process, so that an object carries a pointer instead of a string of its
// own. It reads as a const std::string& and a std::string_view, and compares
// with any text.
class object_kind {
 public:
  object_kind();  // the empty name
  explicit object_kind(std::string_view name);

  const std::string& str() const noexcept { return name_of(index_); }
  operator const std::string&() const noexcept { return str(); }    // NOLINT: implicit on purpose
  operator std::string_view() const noexcept { return str(); }      // NOLINT
  const char* c_str() const noexcept { return str().c_str(); }
  const char* data() const noexcept { return str().data(); }
  std::size_t size() const noexcept { return str().size(); }
  bool empty() const noexcept { return str().empty(); }
  std::string::const_iterator begin() const noexcept { return str().begin(); }
  std::string::const_iterator end() const noexcept { return str().end(); }

  friend bool operator==(const object_kind& a, const object_kind& b) noexcept {
    return a.index_ == b.index_;
  }
  friend bool operator==(const object_kind& a, std::string_view b) noexcept { return a.str() == b; }
  friend bool operator==(const object_kind& a, const char* b) noexcept { return a.str() == b; }
  friend bool operator==(const object_kind& a, const std::string& b) noexcept { return a.str() == b; }
  friend std::string operator+(const object_kind& a, std::string_view b) {
    return std::string(a.str()).append(b);
  }
  friend std::string operator+(const object_kind& a, const char* b) { return a.str() + b; }
  friend std::string operator+(std::string_view a, const object_kind& b) {
    return std::string(a).append(b.str());
  }
  friend std::string operator+(const char* a, const object_kind& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const object_kind& k) { return out << k.str(); }

 private:
  friend class extra_arena;  // keeps a kind by its number
  // The name with that number; the numbers are handed out as names are first met.
  static const std::string& name_of(std::uint32_t index) noexcept;
  // Four bytes instead of a pointer's eight: an object record is 64 bytes.
  std::uint32_t index_;
};

// The item texts of a list, in order: slices of one shared text (the list's
// own), so that the items hold no characters of their own.
using list_items = std::vector<text::shared_text>;

// One entry of a list's "item_meta". Every field may be absent, as in a map
// that lacks the key.
struct item_meta {
  std::optional<std::int64_t> level;     // indent steps beyond the first item; absent means 0
  std::optional<bool> ordered;           // absent: the list's kind decides
  std::optional<std::u32string> number;  // the item's number in ASCII decimal, no leading
                                         // zeros; absent for a bullet item. Any length.
  bool operator==(const item_meta&) const = default;
};

// The keys an object's `extra` can hold.
enum class extra_key : std::uint8_t {
  raw,           // heading: its text before inline cleanup (text)
  rows,          // table: cleaned cell texts (shared_rows)
  raw_rows,      // table: source cell texts (shared_rows)
  items,         // list/olist: item texts (list_items)
  item_meta,     // list/olist: one item_meta per item
  source_start,  // source range of the whole block (integer)
  source_end,
  parent_type,   // list_item, table_cell: kind of the enclosing block (string)
  item_index,    // list_item (integer)
  row_index,     // table_cell (integer)
  col_index,     // table_cell (integer)
  target,        // link: destination as written (text)
};

// The key's name as the rest of the program spells it ("source_start", ...).
std::string_view extra_key_name(extra_key k);

// The values of `extra`. Texts and lists are shared and immutable, and kind
// names are held once per process, so a value is small and copying an object
// (a reader copy of a block) never copies a table's cells.
using extra_variant =
    std::variant<std::int64_t, bool, text::shared_text, const std::string*,
                 std::shared_ptr<const list_items>,
                 std::shared_ptr<const shared_rows>, std::shared_ptr<const std::vector<item_meta>>>;

struct extra_value : extra_variant {
  extra_value(std::int64_t v) : extra_variant(v) {}  // NOLINT: implicit, as a variant is
  extra_value(bool v) : extra_variant(v) {}          // NOLINT
  extra_value(std::u32string_view v) : extra_variant(text::shared_text(v)) {}  // NOLINT
  extra_value(const std::u32string& v) : extra_value(std::u32string_view(v)) {}  // NOLINT
  extra_value(text::shared_text v) : extra_variant(std::move(v)) {}            // NOLINT
  extra_value(std::string_view kind);                // NOLINT: a kind name
  extra_value(const std::string& kind) : extra_value(std::string_view(kind)) {}  // NOLINT
  extra_value(const char* kind) : extra_value(std::string_view(kind)) {}         // NOLINT
  extra_value(const object_kind& kind);                                          // NOLINT
  template <class T>
  extra_value(std::shared_ptr<T> v) : extra_variant(std::shared_ptr<const T>(std::move(v))) {}  // NOLINT
  extra_value(extra_variant v) : extra_variant(std::move(v)) {}  // NOLINT
};

// A small map from keys to values that keeps insertion order. Its entries may
// lie in a buffer shared with other maps (see extra_arena); changing a map
// gives it entries of its own first.
class extra_map {
 public:
  // What a map is built from.
  using item = std::pair<extra_key, extra_value>;
  // One entry as it is kept: the key and the value in eight bytes. A
  // reader document has a few entries for each of its objects, so this is a
  // quarter of the size of the key beside its extra_value.
  struct entry {
    // `wide`: an integer beyond 0 .. 2^32 - 1, kept in the buffer.
    enum class tag : std::uint8_t { integer, boolean, text, kind, items, rows, meta, wide };
    extra_key first;
    tag type;
    // The number itself (integer, boolean), the kind's number, or where
    // the buffer keeps the value (its keeper, text or wide integer).
    std::uint32_t value;
  };

  extra_map() = default;
  extra_map(std::initializer_list<item> entries);

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  bool contains(extra_key k) const { return find(k) != nullptr; }
  const entry* find(extra_key k) const;
  // Sets (or replaces) a value.
  void set(extra_key k, extra_value v);

  // Typed reads; nullptr / nullopt when absent or of another type.
  std::optional<std::int64_t> integer(extra_key k) const;
  const text::shared_text* text(extra_key k) const;
  const std::string* kind(extra_key k) const;
  const list_items* items() const;
  const std::vector<item_meta>* meta() const;
  const shared_rows* rows(extra_key k) const;

  const entry* begin() const { return store_ ? store_->entries.data() + offset_ : nullptr; }
  const entry* end() const { return begin() + count_; }

 private:
  friend class extra_arena;
  // The value of key k when it is of type t.
  template <class T>
  const T* pointer_of(extra_key k, entry::tag t) const;
  // Entries, and the shared values their pointers point into.
  struct buffer {
    // How many maps and arenas hold this buffer (see ref).
    mutable std::atomic<std::uint32_t> refs{0};
    std::vector<entry> entries;
    std::vector<std::shared_ptr<const void>> owners;
    // Text values: handles to shared UTF-8 texts, at places that stay put,
    // in blocks of 1, 2, 4, 8, ... handles (most buffers hold none or one).
    std::vector<std::unique_ptr<text::shared_text[]>> texts;
    std::uint32_t text_count = 0;
    std::uint32_t keep_text(text::shared_text t);
    text::shared_text& text_at(std::uint32_t i) const;
    // Integers that do not fit an entry.
    std::vector<std::int64_t> wides;
    // The value an entry of a shared value points to.
    const void* pointer(const entry& e) const;
    // Appends (k, v), or replaces the value of k among the entries from `first` on.
    void put(std::size_t first, extra_key k, const extra_value& v);
    // Appends a copy of an entry of another buffer, sharing its value.
    void copy(const entry& e, const buffer& from);
  };
  // A counted handle to a buffer, the count kept in the buffer: half the
  // size of a shared_ptr, so that an object record stays at 64 bytes.
  class ref {
   public:
    ref() = default;
    explicit ref(buffer* b) noexcept : p_(b) { hold(); }
    ref(const ref& o) noexcept : p_(o.p_) { hold(); }
    ref(ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ref& operator=(ref o) noexcept {
      std::swap(p_, o.p_);
      return *this;
    }
    ~ref() {
      if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
    }
    buffer* operator->() const noexcept { return p_; }
    buffer& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    bool alone() const noexcept { return p_->refs.load(std::memory_order_acquire) == 1; }

   private:
    void hold() noexcept {
      if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    buffer* p_ = nullptr;
  };
  ref store_;
  std::uint32_t offset_ = 0;
  std::uint32_t count_ = 0;
};

// Keeps the maps of many objects in a few shared buffers: one allocation per
// buffer instead of one per object.
class extra_arena {
 public:
  explicit extra_arena(std::size_t chunk_entries = 4096) : chunk_entries_(chunk_entries) {}
  extra_map keep(std::initializer_list<extra_map::item> entries);
  // `base` with "source_start" and "source_end" set as extra_map::set would.
  extra_map keep_with_range(const extra_map& base, std::int64_t source_start, std::int64_t source_end);

  // Maps built in bulk from entries as they are kept, with no value to
  // convert on the way: numbers up to 2^32 - 1 and kinds, under keys that
  // differ; the second form keeps a text under its key first.
  static extra_map::entry number(extra_key k, std::uint32_t v) {
    return {k, extra_map::entry::tag::integer, v};
  }
  static extra_map::entry kind(extra_key k, const object_kind& v) {
    return {k, extra_map::entry::tag::kind, v.index_};
  }
  extra_map keep_entries(std::initializer_list<extra_map::entry> entries);
  extra_map keep_entries(extra_key text_key, text::shared_text text,
                         std::initializer_list<extra_map::entry> entries);

 private:
  // The buffer at hand when it has room for n more entries, else a new one.
  extra_map::buffer& room(std::size_t n);
  extra_map::buffer& new_chunk(std::size_t n);
  extra_map::ref chunk_;
  std::size_t chunk_entries_;
};

// Helpers that wrap lists as shared values.
extra_value share(list_items v);
// The texts as list items, kept together in one new shared text.
extra_value share(const std::vector<std::u32string>& v);
// The rows kept as table cells.
extra_value share(const table_rows& v);
extra_value share(shared_rows v);
extra_value share(std::vector<item_meta> v);

// A document holds hundreds of thousands of these, so the fields are laid
// out to fill 64 bytes with no padding, and offsets are held in 32 bits (the
// parser refuses a longer text).
struct mdobject {
  object_kind type;        // kind name: "paragraph", "heading", "list_item", ...
  int level = 0;           // heading level 1 to 6 on headings, else 0
  text::shared_text text;  // plain text, as each kind defines it; reader objects share
                           // the storage of the reader text they lie in
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  extra_map extra;      // never absent; per-kind values

  mdobject() = default;
  mdobject(std::string_view type, text::shared_text text, std::size_t start, std::size_t end,
           int level = 0, extra_map extra = {})
      : mdobject(object_kind(type), std::move(text), start, end, level, std::move(extra)) {}
  mdobject(object_kind type, text::shared_text text, std::size_t start, std::size_t end,
           int level = 0, extra_map extra = {})
      : type(type), level(level), text(std::move(text)), start(static_cast<std::uint32_t>(start)),
        end(static_cast<std::uint32_t>(end)), extra(std::move(extra)) {}

  // The item lines of a "list" or "olist" object (indent, bullet or number,
  // one space, item text); empty for other kinds.
  std::vector<std::u32string> list_lines() const;
  // The spoken wording of the object by its kind.
  std::u32string speakable() const;
  // The same, appended to `out`.
  void append_speakable(std::u32string& out) const;
};

// Decimal digits of a non-negative integer as UTF-32.
std::u32string to_u32(std::int64_t n);

}  // namespace velmora

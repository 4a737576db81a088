// shared_text: an immutable UTF-32 text that shares its storage.
//
// A shared_text is a slice (offset and length) of a reference-counted
// std::u32string. Copying one copies the handle, never the characters, so the
// engine's objects can all point into one reader text instead of each holding
// a copy of their piece of it; the storage lives as long as any slice of it.
// It reads like a std::u32string_view (it converts to one implicitly) and
// compares with any UTF-32 text; `str()` makes an owned copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "text/huge_pages.hpp"

namespace velmora::text {

class shared_text {
 public:
  using storage = std::shared_ptr<const std::u32string>;
  using size_type = std::size_t;
  using value_type = char32_t;
  using const_iterator = std::u32string_view::const_iterator;
  static constexpr size_type npos = std::u32string_view::npos;

  shared_text() noexcept = default;
  // Takes the text over (no copy of its characters).
  shared_text(std::u32string&& s) {  // NOLINT: implicit, like the string it replaces
    if (!s.empty()) adopt(std::make_shared<const std::u32string>(std::move(s)));
  }
  shared_text(const std::u32string& s) : shared_text(std::u32string_view(s)) {}  // NOLINT
  shared_text(std::u32string_view s) {                                            // NOLINT
    if (!s.empty()) adopt(std::make_shared<const std::u32string>(s));
  }
  shared_text(const char32_t* s) : shared_text(std::u32string_view(s)) {}  // NOLINT
  // The whole of a shared text.
  explicit shared_text(storage s) {
    if (s && !s->empty()) adopt(std::move(s));
  }
  // [offset, offset + length) of a shared text, which must lie inside it.
  shared_text(storage s, size_type offset, size_type length) {
    if (!s || offset > s->size() || length > s->size() - offset)
      throw std::out_of_range("shared_text: slice outside its text");
    if (length == 0) return;
    check_size(s->size());
    store_ = std::move(s);
    offset_ = static_cast<std::uint32_t>(offset);
    size_ = static_cast<std::uint32_t>(length);
  }

  std::u32string_view view() const noexcept {
    return store_ ? std::u32string_view(store_->data() + offset_, size_) : std::u32string_view();
  }
  operator std::u32string_view() const noexcept { return view(); }  // NOLINT: implicit on purpose
  std::u32string str() const { return std::u32string(view()); }

  size_type size() const noexcept { return size_; }
  size_type length() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const char32_t* data() const noexcept { return view().data(); }
  const_iterator begin() const noexcept { return view().begin(); }
  const_iterator end() const noexcept { return view().end(); }
  char32_t operator[](size_type i) const noexcept { return view()[i]; }
  char32_t front() const noexcept { return view().front(); }
  char32_t back() const noexcept { return view().back(); }
  std::u32string_view substr(size_type pos = 0, size_type n = npos) const { return view().substr(pos, n); }
  size_type find(std::u32string_view s, size_type pos = 0) const noexcept { return view().find(s, pos); }
  size_type find(char32_t c, size_type pos = 0) const noexcept { return view().find(c, pos); }
  bool starts_with(std::u32string_view s) const noexcept { return view().starts_with(s); }
  bool ends_with(std::u32string_view s) const noexcept { return view().ends_with(s); }

  // A slice of this text that shares its storage.
  shared_text slice(size_type pos, size_type n) const {
    if (pos > size_ || n > size_ - pos) throw std::out_of_range("shared_text: slice outside its text");
    if (n == 0) return {};
    shared_text out;
    out.store_ = store_;
    out.offset_ = offset_ + static_cast<std::uint32_t>(pos);
    out.size_ = static_cast<std::uint32_t>(n);
    return out;
  }
  // The storage this text is a slice of (null for the empty text).
  const storage& shared_storage() const noexcept { return store_; }

  friend bool operator==(const shared_text& a, const shared_text& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const shared_text& a, std::u32string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const shared_text& a, const std::u32string& b) noexcept {
    return a.view() == std::u32string_view(b);
  }
  friend bool operator==(const shared_text& a, const char32_t* b) noexcept {
    return a.view() == std::u32string_view(b);
  }
  friend std::u32string operator+(const shared_text& a, std::u32string_view b) {
    std::u32string out;
    out.reserve(a.size() + b.size());
    out.append(a.view()).append(b);
    return out;
  }
  friend std::u32string operator+(std::u32string_view a, const shared_text& b) {
    std::u32string out;
    out.reserve(a.size() + b.size());
    out.append(a).append(b.view());
    return out;
  }
  friend std::u32string operator+(const char32_t* a, const shared_text& b) {
    return std::u32string_view(a) + b;
  }
  friend std::u32string operator+(const shared_text& a, const char32_t* b) {
    return a + std::u32string_view(b);
  }
  friend std::u32string operator+(const std::u32string& a, const shared_text& b) {
    return std::u32string_view(a) + b;
  }
  friend std::u32string operator+(const shared_text& a, const std::u32string& b) {
    return a + std::u32string_view(b);
  }

 private:
  void adopt(storage s) {
    check_size(s->size());
    size_ = static_cast<std::uint32_t>(s->size());
    store_ = std::move(s);
  }
  static void check_size(std::size_t n) {
    // Offsets are held in 32 bits; a text that long (16 GB of UTF-32) is refused.
    if (n > UINT32_MAX) throw std::length_error("text too long");
  }

  storage store_;
  std::uint32_t offset_ = 0;
  std::uint32_t size_ = 0;
};

// Keeps many small texts in a few large shared buffers: one allocation per
// buffer instead of one per text. A text that is kept stays alive as long as
// any slice of its buffer does.
class text_arena {
 public:
  explicit text_arena(std::size_t chunk_chars = std::size_t{1} << 16) : chunk_chars_(chunk_chars) {}

  shared_text keep(std::u32string_view s) {
    if (s.empty()) return {};
    if (!chunk_ || chunk_->capacity() - chunk_->size() < s.size()) {
      chunk_ = std::make_shared<std::u32string>();
      chunk_->reserve(std::max(chunk_chars_, s.size()));
      prefer_huge_pages_for(*chunk_);
    }
    const std::size_t at = chunk_->size();
    chunk_->append(s);
    return shared_text(chunk_, at, s.size());
  }

 private:
  std::shared_ptr<std::u32string> chunk_;
  std::size_t chunk_chars_;
};

// For test failure messages: ASCII as it is, other characters as \u{hex}.
inline std::ostream& operator<<(std::ostream& out, const shared_text& t) {
  for (char32_t c : t) {
    if (c < 128)
      out << static_cast<char>(c);
    else
      out << "\\u{" << std::hex << static_cast<std::uint32_t>(c) << std::dec << "}";
  }
  return out;
}

}  // namespace velmora::text

// shared_text: an immutable text that shares its storage.
//
// A shared_text is a slice of a reference-counted UTF-8 buffer. Copying one
// copies the handle, never the characters, so the engine's objects can all
// point into one reader text instead of each holding a copy of their piece of
// it; the storage lives as long as any slice of it. The bytes are UTF-8 (a
// quarter of UTF-32's room for the usual text), but a shared_text counts,
// compares and reads in code points like the program's other texts: `size()`
// is its length in code points, iterating gives char32_t, `str()` makes an
// owned UTF-32 copy and `utf8()` shows the bytes themselves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "text/memory_policy.hpp"
#include "text/utf8.hpp"

namespace velmora::text {

class shared_text {
 public:
  // The bytes, always well-formed UTF-8 as append_utf8 writes it.
  using storage = std::shared_ptr<const std::string>;
  using size_type = std::size_t;
  using value_type = char32_t;
  static constexpr size_type npos = std::u32string_view::npos;

  // Reads the code points of the bytes one by one.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = char32_t;

    const_iterator() = default;
    const_iterator(const char* p, const char* end) : p_(p), end_(end) {}
    char32_t operator*() const noexcept {
      std::size_t size = 0;
      return decode_utf8(p_, end_, size);
    }
    const_iterator& operator++() noexcept {
      std::size_t size = 0;
      decode_utf8(p_, end_, size);
      p_ += size;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const_iterator a, const_iterator b) noexcept { return a.p_ == b.p_; }

   private:
    const char* p_ = nullptr;
    const char* end_ = nullptr;
  };

  shared_text() noexcept = default;
  shared_text(std::u32string_view s) {  // NOLINT: implicit, like the string it replaces
    if (s.empty()) return;
    auto bytes = std::make_shared<std::string>();
    append_utf8(s, *bytes);
    adopt(std::move(bytes), s.size());
  }
  shared_text(const std::u32string& s) : shared_text(std::u32string_view(s)) {}  // NOLINT
  shared_text(const char32_t* s) : shared_text(std::u32string_view(s)) {}        // NOLINT
  // The bytes [byte_offset, byte_offset + byte_length) of a shared text,
  // which must lie inside it and hold `length` code points.
  static shared_text of_bytes(storage s, size_type byte_offset, size_type byte_length, size_type length) {
    shared_text out;
    if (byte_length == 0 && !s) return out;  // nothing of no text
    if (!s || byte_offset > s->size() || byte_length > s->size() - byte_offset)
      throw std::out_of_range("shared_text: slice outside its text");
    if (byte_length == 0) return out;
    check_size(s->size());
    out.store_ = std::move(s);
    out.offset_ = static_cast<std::uint32_t>(byte_offset);
    out.bytes_ = static_cast<std::uint32_t>(byte_length);
    out.size_ = static_cast<std::uint32_t>(length);
    return out;
  }

  // The UTF-8 bytes of this text.
  std::string_view utf8() const noexcept {
    return store_ ? std::string_view(store_->data() + offset_, bytes_) : std::string_view();
  }
  std::u32string str() const {
    std::u32string out;
    append_to(out);
    return out;
  }
  // Appends the code points to `out`.
  void append_to(std::u32string& out) const { append_utf32(utf8(), out); }

  size_type size() const noexcept { return size_; }
  size_type length() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const_iterator begin() const noexcept { return const_iterator(utf8().data(), utf8().data() + bytes_); }
  const_iterator end() const noexcept { return const_iterator(utf8().data() + bytes_, utf8().data() + bytes_); }
  // Whether every character is ASCII (then code points and bytes coincide).
  bool ascii() const noexcept { return bytes_ == size_; }

  // A slice of this text, in code points, that shares its storage (found by
  // counting from the text's start).
  shared_text slice(size_type pos, size_type n) const {
    if (pos > size_ || n > size_ - pos) throw std::out_of_range("shared_text: slice outside its text");
    if (n == 0) return {};
    const std::string_view b = utf8();
    const std::size_t from = byte_of(b, 0, pos);
    const std::size_t to = byte_of(b, from, n);
    return of_bytes(store_, offset_ + from, to - from, n);
  }
  // The storage this text is a slice of (null for the empty text), and where
  // in it, in bytes, this text starts.
  const storage& shared_storage() const noexcept { return store_; }
  size_type offset() const noexcept { return offset_; }

  friend bool operator==(const shared_text& a, const shared_text& b) noexcept {
    return a.size_ == b.size_ && a.utf8() == b.utf8();
  }
  friend bool operator==(const shared_text& a, std::u32string_view b) noexcept {
    if (a.size_ != b.size()) return false;
    auto i = a.begin();
    for (char32_t c : b) {
      if (*i != c) return false;
      ++i;
    }
    return true;
  }
  friend bool operator==(const shared_text& a, const std::u32string& b) noexcept {
    return a == std::u32string_view(b);
  }
  friend bool operator==(const shared_text& a, const char32_t* b) noexcept { return a == std::u32string_view(b); }
  friend std::u32string operator+(const shared_text& a, std::u32string_view b) {
    std::u32string out;
    out.reserve(a.size() + b.size());
    a.append_to(out);
    out.append(b);
    return out;
  }
  friend std::u32string operator+(std::u32string_view a, const shared_text& b) {
    std::u32string out;
    out.reserve(a.size() + b.size());
    out.append(a);
    b.append_to(out);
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
  // The byte offset in `b`, from byte `from`, `n` code points on.
  static std::size_t byte_of(std::string_view b, std::size_t from, std::size_t n) noexcept {
    std::size_t at = from;
    for (std::size_t size = 0; n > 0; --n, at += size) decode_utf8(b.data() + at, b.data() + b.size(), size);
    return at;
  }
  void adopt(storage s, std::size_t length) {
    check_size(s->size());
    bytes_ = static_cast<std::uint32_t>(s->size());
    size_ = static_cast<std::uint32_t>(length);
    store_ = std::move(s);
  }
  static void check_size(std::size_t n) {
    // Offsets are held in 32 bits; a text that long (4 GB of UTF-8) is refused.
    if (n > UINT32_MAX) throw std::length_error("text too long");
  }

  storage store_;
  std::uint32_t offset_ = 0;  // in bytes
  std::uint32_t bytes_ = 0;
  std::uint32_t size_ = 0;    // in code points
};

// Keeps many small texts in a few large shared buffers: one allocation per
// buffer instead of one per text. A text that is kept stays alive as long as
// any slice of its buffer does.
class text_arena {
 public:
  // `chunk_bytes`: the size of a buffer.
  explicit text_arena(std::size_t chunk_bytes = std::size_t{1} << 16) : chunk_bytes_(chunk_bytes) {}

  shared_text keep(std::u32string_view s) {
    if (s.empty()) return {};
    // A buffer is sized to its whole room when it is made, and texts are
    // written into it from `used_` on. Where the room left holds the longest
    // encoding (four bytes a character), the text is written at once;
    // otherwise its size is counted first.
    if (!chunk_ || (chunk_->size() - used_) / 4 < s.size()) {
      const std::size_t need = utf8_size(s);
      if (!chunk_ || chunk_->size() - used_ < need) {
        chunk_ = std::make_shared<std::string>();
        chunk_->reserve(std::max(chunk_bytes_, need));
        note_fresh_buffer_for(*chunk_);
        chunk_->resize(chunk_->capacity());
        used_ = 0;
      }
    }
    const std::size_t at = used_;
    used_ = static_cast<std::size_t>(encode_utf8(s, chunk_->data() + at) - chunk_->data());
    return shared_text::of_bytes(chunk_, at, used_ - at, s.size());
  }

 private:
  std::shared_ptr<std::string> chunk_;
  std::size_t used_ = 0;  // the bytes of `chunk_` written so far
  std::size_t chunk_bytes_;
};

// For test failure messages: ASCII as it is, other characters as \u{hex}.
inline std::ostream& operator<<(std::ostream& out, const shared_text& t) {
  for (const char32_t c : t) {
    if (c < 128)
      out << static_cast<char>(c);
    else
      out << "\\u{" << std::hex << static_cast<std::uint32_t>(c) << std::dec << "}";
  }
  return out;
}

}  // namespace velmora::text

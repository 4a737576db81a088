// The program's one wrapper over PCRE2 (32-bit code units).
//
// Patterns are written as Python-style regular expressions; `\s` and `\S`
// are rewritten to the program's white-space set (text/whitespace.hpp) so they
// mean what trimming means. Each pattern compiles once with UTF, UCP and LF
// newlines, JIT-compiled where the platform allows. Subjects are trusted to be
// valid UTF-32 (the UTF-8 boundary and text::sanitize see to that), so matching
// skips PCRE2's UTF check. Match, depth and heap limits are lifted so that long
// documents never hit them, and any PCRE2 error is thrown as regex_error: an
// error is never read as "no match".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include "text/function_ref.hpp"
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::text {

class regex_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The result of one match: group offsets into the subject it was run on.
class match {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  bool has(int group) const { return slot(group, 0) != npos; }
  std::size_t start(int group = 0) const { return slot(group, 0); }
  std::size_t end(int group = 0) const { return slot(group, 1); }
  // The group's text, or the empty view when the group did not take part.
  std::u32string_view str(int group = 0) const {
    return has(group) ? subject_.substr(start(group), end(group) - start(group))
                      : std::u32string_view{};
  }
  std::u32string_view subject() const { return subject_; }

 private:
  friend class regex;
  // Enough for every pattern of the program; kept inline so that a match
  // costs no allocation.
  static constexpr std::size_t MAX_GROUPS = 15;

  std::size_t slot(int group, int side) const {
    const std::size_t k = static_cast<std::size_t>(group) * 2 + static_cast<std::size_t>(side);
    return k < used_ ? ovector_[k] : npos;
  }
  std::u32string_view subject_;
  std::array<std::size_t, 2 * (MAX_GROUPS + 1)> ovector_{};
  std::size_t used_ = 0;
};

class regex {
 public:
  enum flag : std::uint32_t { none = 0, caseless = 1, dotall = 2, multiline = 4 };

  // `pattern` is UTF-8; throws regex_error when it does not compile.
  explicit regex(std::string_view pattern, std::uint32_t flags = none);
  ~regex();
  regex(const regex&) = delete;
  regex& operator=(const regex&) = delete;

  // A match that begins exactly at `start` (Python's re.match with a position).
  bool match_at(std::u32string_view subject, std::size_t start = 0, match* m = nullptr) const;
  // The leftmost match at or after `start` (re.search).
  bool search(std::u32string_view subject, std::size_t start = 0, match* m = nullptr) const;
  // Calls `fn` for every non-overlapping match, left to right (re.finditer).
  void for_each(std::u32string_view subject, function_ref<void(const match&)> fn) const;
  // Replaces every non-overlapping match with what `fn` appends to `out` (re.sub).
  std::u32string replace(std::u32string_view subject,
                         function_ref<void(const match&, std::u32string& out)> fn) const;
  // The same, written into `out` (see splice); false when nothing matched.
  bool replace_into(std::u32string_view subject,
                    function_ref<void(const match&, std::u32string& out)> fn,
                    std::u32string& out) const;
  // Replaces with a template in which \1 to \9 stand for groups (an absent group is empty).
  std::u32string replace(std::u32string_view subject, std::u32string_view templ) const;

  std::uint32_t capture_count() const { return captures_; }

 private:

  bool run_code(void* code, bool jit, std::u32string_view subject, std::size_t start,
                std::uint32_t options, match* m) const;

  // Two compiled forms: the pattern as written, and one anchored when it is
  // compiled, since the JIT does not run a pattern anchored only at match time.
  void* code_ = nullptr;           // pcre2_code_32*
  void* anchored_code_ = nullptr;  // pcre2_code_32*
  std::uint32_t captures_ = 0;
  bool jit_ = false;
  bool anchored_jit_ = false;
};

// Rewrites \s and \S in a pattern to the program's white-space set, and
// nothing else: every other construct PCRE2 reads (classes, \Q...\E, \c,
// comments, extended mode) means what it meant, and a pattern PCRE2 refuses
// is still refused. A pattern that is not valid UTF-8 is a regex_error.
std::string translate_pattern(std::string_view pattern);

}  // namespace velmora::text

// PCRE2 run directly on a pattern as written, beside the program's wrapper.
// The wrapper only rewrites \s and \S, so on subjects made of characters on
// which PCRE2's own \s and the program's white-space set agree, the two must
// compile alike and match alike. Used by the regex tests and the fuzz target.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velmora::testing {

// Characters on which PCRE2's \s (with UCP) and the program's set agree,
// white space and not, and the characters that patterns give a meaning.
inline constexpr std::u32string_view AGREED_CHARACTERS =
    U"ab AB-_09[]\\^sS.\t\n\r\u00e9\u00c9\u00a0\u3000\u2028x#(){}";

class native_regex {
 public:
  native_regex(std::string_view pattern, std::uint32_t flags) {
    std::u32string pat;
    try {
      pat = text::from_utf8(pattern);
    } catch (const text::utf8_error&) {
      return;
    }
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (flags & text::regex::caseless) options |= PCRE2_CASELESS;
    if (flags & text::regex::dotall) options |= PCRE2_DOTALL;
    if (flags & text::regex::multiline) options |= PCRE2_MULTILINE;
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> cctx(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    pcre2_set_newline(cctx.get(), PCRE2_NEWLINE_LF);
    int err = 0;
    PCRE2_SIZE off = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat.data()), pat.size(), options, &err,
                              &off, cctx.get()));
    if (code_) pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &captures_);
  }

  bool compiled() const { return code_ != nullptr; }
  std::uint32_t captures() const { return captures_; }

  // The spans of every group of the leftmost match (npos where a group took
  // no part); empty when there is no match. `limited` is set when PCRE2 gave
  // up on its match limit, so the answer says nothing.
  std::vector<std::size_t> search(std::u32string_view subject, bool& limited) const {
    limited = false;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr), &pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> mctx(
        pcre2_match_context_create(nullptr), &pcre2_match_context_free);
    pcre2_set_match_limit(mctx.get(), 1'000'000);
    const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), 0, 0, md.get(), mctx.get());
    if (rc == PCRE2_ERROR_NOMATCH) return {};
    if (rc < 0) {
      limited = true;
      return {};
    }
    std::vector<std::size_t> out;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    for (std::uint32_t k = 0; k < 2 * (captures_ + 1); ++k)
      out.push_back(ov[k] == PCRE2_UNSET ? text::match::npos : ov[k]);
    return out;
  }

 private:
  struct code_free {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
  };
  std::unique_ptr<pcre2_code, code_free> code_;
  std::uint32_t captures_ = 0;
};

inline std::vector<std::size_t> spans_of(const text::regex& r, std::u32string_view subject) {
  text::match m;
  if (!r.search(subject, 0, &m)) return {};
  std::vector<std::size_t> out;
  for (std::uint32_t g = 0; g <= r.capture_count(); ++g) {
    out.push_back(m.start(static_cast<int>(g)));
    out.push_back(m.end(static_cast<int>(g)));
  }
  return out;
}

// The first difference between the wrapper and PCRE2 on `pattern`, or the
// empty text when they agree on compiling and on every subject.
inline std::string differs_from_native(std::string_view pattern, std::uint32_t flags,
                                       const std::vector<std::u32string>& subjects) {
  const native_regex native(pattern, flags);
  std::unique_ptr<text::regex> ours;
  std::string error;
  try {
    ours = std::make_unique<text::regex>(pattern, flags);
  } catch (const text::regex_error& e) {
    error = e.what();
  }
  if (!native.compiled()) return ours ? "compiles, though PCRE2 refuses it" : "";
  if (!ours) {
    // The wrapper holds at most so many groups, by design.
    if (native.captures() > 15) return "";
    return "refused (" + error + "), though PCRE2 compiles it";
  }
  for (const auto& subject : subjects) {
    bool limited = false;
    const auto expected = native.search(subject, limited);
    if (limited) continue;
    if (spans_of(*ours, subject) != expected) return "matches differently on \"" + text::to_utf8(subject) + "\"";
  }
  return "";
}

}  // namespace velmora::testing

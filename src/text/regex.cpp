#define PCRE2_CODE_UNIT_WIDTH 32
#include "text/regex.hpp"

#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "text/splice.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora::text {
namespace {

std::string error_text(int code) {
  PCRE2_UCHAR buf[256];
  const int n = pcre2_get_error_message(code, buf, 256);
  std::u32string msg;
  for (int i = 0; i < n; ++i) msg.push_back(static_cast<char32_t>(buf[i]));
  return to_utf8(msg);
}

// Per-thread matching state: match data, a match context with the limits
// lifted, and a JIT stack that may grow large.
struct thread_state {
  pcre2_match_data* data = nullptr;
  std::uint32_t pairs = 0;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  thread_state() {
    context = pcre2_match_context_create(nullptr);
    if (!context) throw std::bad_alloc();
    pcre2_set_match_limit(context, UINT32_MAX);
    pcre2_set_depth_limit(context, UINT32_MAX);
    pcre2_set_heap_limit(context, UINT32_MAX);
    jit_stack = pcre2_jit_stack_create(64 * 1024, 256 * 1024 * 1024, nullptr);
    if (jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~thread_state() {
    if (data) pcre2_match_data_free(data);
    if (jit_stack) pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  pcre2_match_data* data_for(std::uint32_t captures) {
    if (!data || pairs < captures + 1) {
      if (data) pcre2_match_data_free(data);
      pairs = std::max<std::uint32_t>(captures + 1, 16);
      data = pcre2_match_data_create(pairs, nullptr);
      if (!data) throw std::bad_alloc();
    }
    return data;
  }
};

thread_state& state() {
  thread_local thread_state s;
  return s;
}

}  // namespace

namespace {

// The complement of the white-space set as the body of a character class,
// for \S inside a class: a union with a complement cannot be written any
// other way in one flat class.
const std::string& non_space_class_body() {
  static const std::string body = [] {
    std::string out;
    auto hex = [](char32_t c) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(c));
      return std::string(buf);
    };
    char32_t c = 0;
    while (c <= 0x10FFFF) {
      if (is_space(c)) {
        ++c;
        continue;
      }
      const char32_t first = c;
      while (c + 1 <= 0x10FFFF && !is_space(c + 1)) ++c;
      out += hex(first);
      if (c != first) {
        out += '-';
        out += hex(c);
      }
      ++c;
    }
    return out;
  }();
  return body;
}

// Where a POSIX class such as "[:alpha:]" that starts at `i` (on its "[")
// ends, one past its "]"; 0 when PCRE2 would not read one there. The same
// rule as PCRE2's own: the terminator ":]" (or ".]", "=]") must come before
// any "]", skipping "\]" and "\\".
std::size_t posix_class_end(std::string_view p, std::size_t i) {
  if (i + 1 >= p.size()) return 0;
  const char term = p[i + 1];
  if (term != ':' && term != '.' && term != '=') return 0;
  for (std::size_t k = i + 2; k < p.size(); ++k) {
    if (p[k] == '\\' && k + 1 < p.size() && (p[k + 1] == ']' || p[k + 1] == '\\')) {
      ++k;
    } else if ((p[k] == '[' && k + 1 < p.size() && p[k + 1] == term) || p[k] == ']') {
      return 0;
    } else if (p[k] == term && k + 1 < p.size() && p[k + 1] == ']') {
      return k + 2;
    }
  }
  return 0;
}

// Reads an option setting "(?x)", "(?-x)", "(?^x:" ... that starts at `i`
// (on its "("). Returns the index of its ")" or ":" and the extended mode it
// leaves, or 0 when the text there is no option setting.
std::size_t option_setting(std::string_view p, std::size_t i, bool& extended) {
  if (i + 2 >= p.size() || p[i + 1] != '?') return 0;
  bool ext = extended, unset = false;
  for (std::size_t k = i + 2; k < p.size(); ++k) {
    const char c = p[k];
    if (c == ')' || c == ':') {
      if (k == i + 2) return 0;
      extended = ext;
      return k;
    }
    if (c == '^') {
      ext = false;
    } else if (c == '-') {
      unset = true;
    } else if (c == 'x') {
      ext = !unset;
    } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      return 0;
    }
  }
  return 0;
}

// The end of a callout's quoted text "(?C'...'" that starts at `i` (on its
// opening delimiter): one past the closing delimiter, a doubled delimiter
// standing for itself. 0 when `i` holds no delimiter.
std::size_t callout_text_end(std::string_view p, std::size_t i) {
  static constexpr std::string_view OPEN = "`'\"^%#${";
  if (i >= p.size() || OPEN.find(p[i]) == std::string_view::npos) return 0;
  const char close = p[i] == '{' ? '}' : p[i];
  for (std::size_t k = i + 1; k < p.size(); ++k) {
    if (p[k] != close) continue;
    if (k + 1 < p.size() && p[k + 1] == close) {
      ++k;
      continue;
    }
    return k + 1;
  }
  return p.size();
}

}  // namespace

std::string translate_pattern(std::string_view p) {
  try {
    (void)from_utf8(p);
  } catch (const utf8_error& e) {
    throw regex_error("pattern is not valid UTF-8 at byte " + std::to_string(e.offset()));
  }
  std::string out;
  out.reserve(p.size() + 64);
  // Inside a class the expansion is fenced by a class escape on each side
  // that matches nothing outside the set (\v within \s, \d within \S), so a
  // hyphen next to it is read by PCRE2's own rule for a hyphen next to a
  // class escape, as it would be next to PCRE2's \s: "[\s-a]" fails to
  // compile instead of becoming a range from the set's last code point.
  const auto emit_class = [&](bool negated, bool in_class) {
    const std::string_view body = negated ? std::string_view(non_space_class_body()) : SPACE_CLASS_BODY;
    const char* fence = negated ? "\\d" : "\\v";
    if (in_class) {
      out += fence;
      out += body;
      out += fence;
    } else {
      out += negated ? "[^" : "[";
      out += SPACE_CLASS_BODY;
      out += ']';
    }
  };
  const auto copy_to = [&](std::size_t& i, std::size_t end) {
    out.append(p.substr(i, end - i));
    i = end - 1;  // the loop's ++i moves past it
  };
  bool in_class = false;
  bool class_empty = false;  // no item yet: a "]" here is a literal
  bool extended = false;
  std::vector<bool> groups;  // the extended mode outside each open group
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char e = p[i + 1];
      if (e == 'Q') {
        // Quoted text is literal up to "\E", in a class too.
        const std::size_t q = p.find("\\E", i + 2);
        const std::size_t end = q == std::string_view::npos ? p.size() : q + 2;
        if (in_class && end - i > 4) class_empty = false;
        copy_to(i, end);
        continue;
      }
      if (e == 'E') {  // a "\E" without "\Q" is ignored
        copy_to(i, i + 2);
        continue;
      }
      if (in_class) class_empty = false;
      if (e == 's' || e == 'S') {
        emit_class(e == 'S', in_class);
        ++i;
        continue;
      }
      // "\c" takes the next character, whatever it is, as its own.
      copy_to(i, std::min(p.size(), i + (e == 'c' ? 3 : 2)));
      continue;
    }
    if (in_class) {
      if (c == '[') {
        if (const std::size_t end = posix_class_end(p, i)) {
          class_empty = false;
          copy_to(i, end);
          continue;
        }
      }
      if (c == ']' && !class_empty) in_class = false;
      class_empty = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      class_empty = true;
      out += c;
      if (i + 1 < p.size() && p[i + 1] == '^') {
        out += '^';
        ++i;
      }
      continue;
    }
    if (c == '#' && extended) {  // a comment to the end of the line
      const std::size_t nl = p.find('\n', i);
      copy_to(i, nl == std::string_view::npos ? p.size() : nl + 1);
      continue;
    }
    if (c == '(') {
      if (p.substr(i, 3) == "(?#") {  // a comment to the first ")"
        const std::size_t close = p.find(')', i);
        copy_to(i, close == std::string_view::npos ? p.size() : close + 1);
        continue;
      }
      if (p.substr(i, 3) == "(?C") {
        if (const std::size_t end = callout_text_end(p, i + 3)) {
          groups.push_back(extended);
          copy_to(i, end);
          continue;
        }
      }
      bool inner = extended;
      if (const std::size_t k = option_setting(p, i, inner)) {
        if (p[k] == ')') {
          extended = inner;  // "(?x)" holds to the end of the enclosing group
        } else {
          groups.push_back(extended);
          extended = inner;
        }
        copy_to(i, k + 1);
        continue;
      }
      groups.push_back(extended);
      out += c;
      continue;
    }
    if (c == ')' && !groups.empty()) {
      extended = groups.back();
      groups.pop_back();
    }
    out += c;
  }
  return out;
}

namespace {

pcre2_code* compile(const std::u32string& pat, std::uint32_t options, std::string_view pattern) {
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> cctx(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  if (!cctx) throw std::bad_alloc();
  pcre2_set_newline(cctx.get(), PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE erroff = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat.data()), pat.size(), options,
                                   &err, &erroff, cctx.get());
  if (!code)
    throw regex_error("pattern \"" + std::string(pattern) + "\" does not compile at " +
                      std::to_string(erroff) + ": " + error_text(err));
  return code;
}

}  // namespace

regex::regex(std::string_view pattern, std::uint32_t flags) {
  const std::u32string pat = from_utf8(translate_pattern(pattern));
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (flags & caseless) options |= PCRE2_CASELESS;
  if (flags & dotall) options |= PCRE2_DOTALL;
  if (flags & multiline) options |= PCRE2_MULTILINE;
  auto* code = compile(pat, options, pattern);
  code_ = code;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures_);
  if (captures_ > match::MAX_GROUPS) {
    pcre2_code_free(code);
    code_ = nullptr;
    throw regex_error("pattern \"" + std::string(pattern) + "\" has more than " +
                      std::to_string(match::MAX_GROUPS) + " groups");
  }
  jit_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  auto* anchored = compile(pat, options | PCRE2_ANCHORED, pattern);
  anchored_code_ = anchored;
  anchored_jit_ = pcre2_jit_compile(anchored, PCRE2_JIT_COMPLETE) == 0;
}

regex::~regex() {
  pcre2_code_free(static_cast<pcre2_code*>(code_));
  pcre2_code_free(static_cast<pcre2_code*>(anchored_code_));
}

bool regex::run_code(void* code_ptr, bool jit, std::u32string_view subject, std::size_t start,
                     std::uint32_t options, match* m) const {
  if (start > subject.size()) return false;
  auto& st = state();
  pcre2_match_data* md = st.data_for(captures_);
  auto* code = static_cast<pcre2_code*>(code_ptr);
  const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
  options |= PCRE2_NO_UTF_CHECK;
  // The JIT entry point skips the checks that pcre2_match repeats on every
  // call; subjects are valid by construction.
  int rc = jit ? pcre2_jit_match(code, s, subject.size(), start, options, md, st.context)
               : pcre2_match(code, s, subject.size(), start, options, md, st.context);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT && jit)
    rc = pcre2_match(code, s, subject.size(), start, options | PCRE2_NO_JIT, md, st.context);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw regex_error("regular expression failed: " + error_text(rc));
  if (m) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    m->subject_ = subject;
    m->used_ = 2 * (captures_ + 1);
    for (std::size_t k = 0; k < m->used_; ++k)
      m->ovector_[k] = ov[k] == PCRE2_UNSET ? match::npos : ov[k];
  }
  return true;
}

bool regex::match_at(std::u32string_view subject, std::size_t start, match* m) const {
  return run_code(anchored_code_, anchored_jit_, subject, start, 0, m);
}

bool regex::search(std::u32string_view subject, std::size_t start, match* m) const {
  return run_code(code_, jit_, subject, start, 0, m);
}

void regex::for_each(std::u32string_view subject,
                     function_ref<void(const match&)> fn) const {
  match m;
  std::size_t pos = 0;
  while (pos <= subject.size() && search(subject, pos, &m)) {
    fn(m);
    pos = m.end() > m.start() ? m.end() : m.end() + 1;
  }
}

std::u32string regex::replace(
    std::u32string_view subject,
    function_ref<void(const match&, std::u32string& out)> fn) const {
  splice result(subject);
  for_each(subject, [&](const match& m) { fn(m, result.replace(m.start(), m.end())); });
  return std::move(result).finish();
}

bool regex::replace_into(std::u32string_view subject,
                         function_ref<void(const match&, std::u32string& out)> fn,
                         std::u32string& out) const {
  splice result(subject, out);
  for_each(subject, [&](const match& m) { fn(m, result.replace(m.start(), m.end())); });
  return std::move(result).finish_into();
}

std::u32string regex::replace(std::u32string_view subject, std::u32string_view templ) const {
  return replace(subject, [&](const match& m, std::u32string& out) {
    for (std::size_t i = 0; i < templ.size(); ++i) {
      if (templ[i] == U'\\' && i + 1 < templ.size() && templ[i + 1] >= U'1' &&
          templ[i + 1] <= U'9') {
        out.append(m.str(static_cast<int>(templ[i + 1] - U'0')));
        ++i;
      } else {
        out.push_back(templ[i]);
      }
    }
  });
}

}  // namespace velmora::text

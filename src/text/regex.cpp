#define PCRE2_CODE_UNIT_WIDTH 32
#include "text/regex.hpp"

#include <pcre2.h>

#include <memory>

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

std::string translate_pattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 64);
  bool in_class = false;
  std::size_t class_start = 0;  // index in `out` just after '[' or '[^'
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char e = p[i + 1];
      ++i;
      if (e == 's') {
        if (in_class) {
          out += SPACE_CLASS_BODY;
        } else {
          out += '[';
          out += SPACE_CLASS_BODY;
          out += ']';
        }
        continue;
      }
      if (e == 'S') {
        if (in_class) throw regex_error("\\S inside a character class is not supported");
        out += "[^";
        out += SPACE_CLASS_BODY;
        out += ']';
        continue;
      }
      out += '\\';
      out += e;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      if (i + 1 < p.size() && p[i + 1] == '^') {
        out += '^';
        ++i;
      }
      class_start = out.size();
      continue;
    }
    if (in_class && c == ']' && out.size() != class_start) {
      in_class = false;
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

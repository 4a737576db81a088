#include "engine/link_scan.hpp"

#include "engine/patterns.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velmora::detail {
namespace {

// The first index >= x holding one of `chars` (s.size() when none), amortised
// linear for non-decreasing x: a lookup inside the stretch already read
// returns the answer found before instead of reading the stretch again.
class next_of {
 public:
  next_of(std::u32string_view s, char32_t a, char32_t b) : s_(s), a_(a), b_(b) {}
  std::size_t operator()(std::size_t x) {
    if (valid_ && x >= from_ && x <= found_) return found_;
    from_ = x;
    const std::size_t f = a_ == b_ ? find_char(s_, a_, x) : find_either(s_, a_, b_, x);
    found_ = f == std::u32string_view::npos ? s_.size() : f;
    valid_ = true;
    return found_;
  }

 private:
  std::u32string_view s_;
  char32_t a_, b_;
  std::size_t from_ = 0, found_ = 0;
  bool valid_ = false;
};

// Where the possessive loop (?:[^()]++|\([^)]*+\))*+ stops when started at a
// position: built once per subject, right to left over its parentheses.
class destination_end {
 public:
  explicit destination_end(std::u32string_view s) : s_(s), first_paren_(s, U'(', U')') {}
  // Its lists may point into its own room.
  destination_end(const destination_end&) = delete;
  destination_end& operator=(const destination_end&) = delete;
  std::size_t operator()(std::size_t d) {
    // Most destinations hold no "(": the loop then stops at the first ")".
    // Many candidates can share one destination ("[[[...](" with no ")"
    // after it), so the first parenthesis is looked up, not rescanned.
    const std::size_t j = first_paren_(d);
    if (j == s_.size()) return j;
    if (s_[j] == U')') return j;
    if (!built_) build();
    const auto k = std::lower_bound(parens_, parens_ + count_, static_cast<std::uint32_t>(j)) - parens_;
    return stop_[static_cast<std::size_t>(k)];
  }

 private:
  void build() {
    built_ = true;
    const auto n = static_cast<std::uint32_t>(s_.size());
    // The parentheses, left to right, and where the loop stops for each:
    // kept for the parentheses alone (a table over the whole subject
    // would take four bytes a character); only the entries at "(" are
    // ever written or read. A block's usual few fit in room held here;
    // more go to the heap.
    for (std::size_t k = find_either(s_, U'(', U')'); k != std::u32string_view::npos;
         k = find_either(s_, U'(', U')', k + 1)) {
      if (count_ < NEAR) {
        near_parens_[count_++] = static_cast<std::uint32_t>(k);
        continue;
      }
      if (far_parens_.empty()) far_parens_.assign(near_parens_, near_parens_ + NEAR);
      far_parens_.push_back(static_cast<std::uint32_t>(k));
      ++count_;
    }
    parens_ = near_parens_;
    stop_ = near_stop_;
    if (count_ > NEAR) {
      far_stop_ = std::make_unique_for_overwrite<std::uint32_t[]>(count_);
      parens_ = far_parens_.data();
      stop_ = far_stop_.get();
    }
    // `close` is the first ")" after the parenthesis at hand, `after_close`
    // the index in `parens_` of the parenthesis that follows that ")".
    std::uint32_t close = n;
    std::size_t after_close = count_;
    for (std::size_t k = count_; k-- > 0;) {
      const std::uint32_t j = parens_[k];
      if (s_[j] == U')') {
        close = j;
        after_close = k + 1;
        continue;
      }
      // The group closes at `close`, and the loop goes on at the next
      // parenthesis after it: it stops there at a ")", goes on as from
      // there at a "(", and runs to the end when there is none.
      if (close == n) {
        stop_[k] = j;
      } else if (after_close == count_) {
        stop_[k] = n;
      } else {
        const std::uint32_t next = parens_[after_close];
        stop_[k] = s_[next] == U')' ? next : stop_[after_close];
      }
    }
  }

  static constexpr std::size_t NEAR = 32;
  std::u32string_view s_;
  next_of first_paren_;
  bool built_ = false;
  std::size_t count_ = 0;  // of parentheses
  std::uint32_t* parens_ = nullptr;
  std::uint32_t* stop_ = nullptr;  // by index in parens_
  std::uint32_t near_parens_[NEAR], near_stop_[NEAR];
  std::vector<std::uint32_t> far_parens_;  // the lists when they do not fit here
  std::unique_ptr<std::uint32_t[]> far_stop_;
};

}  // namespace

void scan_links(std::u32string_view s, link_form form,
                text::function_ref<void(const link_match&)> fn) {
  // Offsets in the memo tables are 32-bit; no single line or block comes near.
  if (s.size() >= UINT32_MAX) throw std::length_error("text too long to scan for links");
  const std::size_t n = s.size();
  const bool image = form == link_form::image_inline || form == link_form::image_reference;
  const bool inline_dest = form == link_form::image_inline || form == link_form::link_inline ||
                           form == link_form::link_target;
  const bool empty_label_ok = image;
  next_of label_close(s, U']', U']');
  next_of ref_close(s, U']', U']');
  destination_end dest_end(s);

  std::size_t p = 0;
  while (p < n) {
    const std::size_t cand = find_char(s, image ? U'!' : U'[', p);
    if (cand == std::u32string_view::npos) return;
    p = cand;
    if (image && (p + 1 >= n || s[p + 1] != U'[')) {
      ++p;
      continue;
    }
    if (form == link_form::link_target && p > 0 && s[p - 1] == U'!') {
      ++p;
      continue;
    }
    const std::size_t ls = p + (image ? 2 : 1);
    const std::size_t q = label_close(ls);
    if (q >= n) return;  // no "]" from here on: no later start can match either
    if ((!empty_label_ok && q == ls) || q + 1 >= n) {
      ++p;
      continue;
    }
    link_match m{p, 0, ls, q, 0, 0};
    if (inline_dest) {
      if (s[q + 1] != U'(') {
        ++p;
        continue;
      }
      const std::size_t d = q + 2;
      const std::size_t e = dest_end(d);
      if (e >= n || s[e] != U')') {
        ++p;
        continue;
      }
      m.dest_start = d;
      m.dest_end = e;
      m.end = e + 1;
    } else {
      if (s[q + 1] != U'[') {
        ++p;
        continue;
      }
      const std::size_t r0 = q + 2;
      const std::size_t r = ref_close(r0);
      if (r >= n || r == r0) {
        ++p;
        continue;
      }
      m.dest_start = r0;
      m.dest_end = r;
      m.end = r + 1;
    }
    fn(m);
    p = m.end;
  }
}

}  // namespace velmora::detail

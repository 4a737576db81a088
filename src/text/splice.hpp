// Rebuilds a text with some of its ranges replaced, left to right: the one
// loop behind every "replace each match" of the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::text {

class splice {
 public:
  explicit splice(std::u32string_view subject) : subject_(subject), out_(&own_) {}
  // Writes the rebuilt text into `out` (emptied first, its memory kept), which
  // must not hold the subject: for loops that rebuild one text after another.
  splice(std::u32string_view subject, std::u32string& out) : subject_(subject), out_(&out) {
    out.clear();
  }
  splice(const splice&) = delete;
  splice& operator=(const splice&) = delete;

  // Copies the text before [start, end) and returns the output, to which the
  // caller appends the replacement. Ranges come in order and do not overlap.
  std::u32string& replace(std::size_t start, std::size_t end) {
    out_->append(subject_.substr(copied_, start - copied_));
    copied_ = end;
    any_ = true;
    return *out_;
  }

  // The rebuilt text; the subject unchanged when nothing was replaced.
  std::u32string finish() && {
    if (!any_) return std::u32string(subject_);
    out_->append(subject_.substr(copied_));
    return std::move(*out_);
  }

  // Completes the output given to the constructor. False when nothing was
  // replaced: the output is then empty and the subject stands as it is.
  bool finish_into() && {
    if (!any_) return false;
    out_->append(subject_.substr(copied_));
    return true;
  }

 private:
  std::u32string_view subject_;
  std::u32string own_;
  std::u32string* out_;
  std::size_t copied_ = 0;
  bool any_ = false;
};

}  // namespace velmora::text

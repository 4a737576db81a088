// Rebuilds a text with some of its ranges replaced, left to right: the one
// loop behind every "replace each match" of the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::text {

class splice {
 public:
  explicit splice(std::u32string_view subject) : subject_(subject) {}

  // Copies the text before [start, end) and returns the output, to which the
  // caller appends the replacement. Ranges come in order and do not overlap.
  std::u32string& replace(std::size_t start, std::size_t end) {
    out_.append(subject_.substr(copied_, start - copied_));
    copied_ = end;
    any_ = true;
    return out_;
  }

  // The rebuilt text; the subject unchanged when nothing was replaced.
  std::u32string finish() && {
    if (!any_) return std::u32string(subject_);
    out_.append(subject_.substr(copied_));
    return std::move(out_);
  }

 private:
  std::u32string_view subject_;
  std::u32string out_;
  std::size_t copied_ = 0;
  bool any_ = false;
};

}  // namespace velmora::text

// The patterns the link scanner stands for, in their possessive form, as
// PCRE2 runs them: the scanner's tests and its fuzz target compare the two.
#pragma once

#include "engine/link_scan.hpp"

namespace velmora::testing {

inline const char* link_pattern(detail::link_form f) {
  using detail::link_form;
  switch (f) {
    case link_form::image_inline:
      return "!\\[([^\\]]*)\\]\\(((?:[^()]++|\\([^)]*+\\))*+)\\)";
    case link_form::link_inline:
      return "\\[([^\\]]+)\\]\\(((?:[^()]++|\\([^)]*+\\))*+)\\)";
    case link_form::image_reference:
      return "!\\[([^\\]]*)\\]\\[([^\\]]+)\\]";
    case link_form::link_reference:
      return "\\[([^\\]]+)\\]\\[([^\\]]+)\\]";
    case link_form::link_target:
      return "(?<!!)\\[([^\\]]+)\\]\\(((?:[^()]++|\\([^)]*+\\))*+)\\)";
  }
  return "";
}

inline constexpr detail::link_form ALL_LINK_FORMS[] = {
    detail::link_form::image_inline, detail::link_form::link_inline,
    detail::link_form::image_reference, detail::link_form::link_reference,
    detail::link_form::link_target};

}  // namespace velmora::testing

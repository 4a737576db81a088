// setname: gives a control the name under which a screen reader announces it.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

namespace velmora {
namespace detail {
// On GTK the accessible name of the widget that takes the control's input,
// which is what a Linux screen reader reads; nothing elsewhere.
void set_accessible_name(wxWindow* widget, const wxString& name);
}  // namespace detail

// Sets the window name and the tooltip to `name` (a failure to set the
// tooltip is ignored) and returns `widget`.
template <class W>
W* setname(W* widget, const wxString& name) {
  widget->SetName(name);
  try {
    widget->SetToolTip(name);
  } catch (...) {
    // the name is what matters; a control without a tooltip still has it
  }
  detail::set_accessible_name(widget, name);
  return widget;
}

}  // namespace velmora

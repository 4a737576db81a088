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

// Sets the accessible description of the widget that takes the control's
// input (of the window itself for a dialog or frame): what a screen reader
// reads after the name when the focus arrives there. The tooltip stays as it
// is. Does nothing off GTK.
void set_description(wxWindow* widget, const wxString& description);

// Makes every dialog of the process known to a screen reader as a dialog,
// and every message box by its caption (GTK names a message box only by its
// kind, "Question" or "Error", and keeps the caption where a screen reader
// never reads it). Call once, after the toolkit has started; later calls do
// nothing.
void expose_dialogs();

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

// setname: gives a control its spoken name (stand-in: window name and tooltip).
#pragma once

#include <wx/window.h>

namespace velmora {
template <class W>
W* setname(W* widget, const wxString& name) {
  widget->SetName(name);
  widget->SetToolTip(name);
  return widget;
}
}  // namespace velmora

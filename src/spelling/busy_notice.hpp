// A notice that work is going on ("Checking spelling…"): a small window over
// its parent that takes no focus, with the text also spoken, since a screen
// reader does not announce a window that never takes the focus. It closes
// when the object goes, or with its parent window, whichever comes first.
#pragma once

#include <wx/string.h>
#include <wx/weakref.h>

class wxFrame;
class wxWindow;

namespace velmora::spelling {

class busy_notice {
 public:
  busy_notice(wxWindow* parent, const wxString& text);
  ~busy_notice();
  busy_notice(const busy_notice&) = delete;
  busy_notice& operator=(const busy_notice&) = delete;

  // Whether its window is still shown (false once its parent has gone).
  bool showing() const;

 private:
  wxWeakRef<wxFrame> frame_;
};

}  // namespace velmora::spelling

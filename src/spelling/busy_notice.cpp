/*
 * Shows a borderless tool window floating over the parent, with the text in a padded label. The
 * window is sized to the label, centred on the parent, painted at once, and the same text is
 * spoken. The frame is held only by a weak reference, so the destructor can tell whether the
 * parent has already destroyed it.
 */
#include "spelling/busy_notice.hpp"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "wxsupport/wx_text.hpp"
#include "speech/speak.hpp"

namespace velmora::spelling {

busy_notice::busy_notice(wxWindow* parent, const wxString& text) {
  // A child of `parent`, so the toolkit destroys it with its tab.
  auto* frame = new wxFrame(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                            wxSIMPLE_BORDER | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR);
  auto* panel = new wxPanel(frame);
  auto* label = new wxStaticText(panel, wxID_ANY, text);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(label, 0, wxALL, 20);
  panel->SetSizer(sizer);
  sizer->SetSizeHints(frame);
  frame->CentreOnParent();
  frame->Show();
  // Update repaints the window now rather than waiting for the event loop to run next.
  frame->Update();
  frame_ = frame;
  speak(wxsupport::from_wx(text), true);
}

busy_notice::~busy_notice() {
  // frame_ is null once the toolkit has destroyed the frame along with its parent, so Destroy is
  // only called on a window that still exists.
  if (frame_) frame_->Destroy();
}

bool busy_notice::showing() const { return frame_ && frame_->IsShown(); }

}  // namespace velmora::spelling

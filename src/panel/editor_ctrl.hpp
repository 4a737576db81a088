// The Markdown editor control: a multi-line text control with an undo and
// redo history of its own, since the GTK text view has none. Typing and
// every SetValue are undoable; ChangeValue (loading a text without a change
// event) starts a fresh history.
#pragma once

#include <string>

#include <wx/textctrl.h>

#include "panel/undo_history.hpp"

namespace velmora::panel {

class editor_ctrl : public wxTextCtrl {
 public:
  editor_ctrl(wxWindow* parent, long style);

  bool CanUndo() const override { return history_.can_undo(); }
  bool CanRedo() const override { return history_.can_redo(); }
  void Undo() override;
  void Redo() override;

 protected:
  void DoSetValue(const wxString& value, int flags) override;

 private:
  void on_text(wxCommandEvent& event);
  void apply(const text_edit& e);

  std::u32string snapshot_;  // the text as of the last change seen
  undo_history history_;
  bool applying_ = false;    // an undo or redo is changing the text
  bool whole_value_ = false; // SetValue is changing the text: a step of its own
};

}  // namespace velmora::panel

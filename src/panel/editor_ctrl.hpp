// The Markdown editor control: a multi-line text control with an undo and
// redo history of its own, since the GTK text view has none. Typing and
// every SetValue are undoable; ChangeValue (loading a text without a change
// event) starts a fresh history.
//
// Edits are taken from the text buffer's own insert and delete signals, which
// name the place and the text of each change: a keystroke costs the same in a
// short note and in a document of many megabytes, and no copy of the whole
// text is kept beside the control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/textctrl.h>

#include "panel/undo_history.hpp"

struct _GtkTextBuffer;  // GTK's text buffer behind the control

namespace velmora::panel {

class editor_ctrl : public wxTextCtrl {
 public:
  editor_ctrl(wxWindow* parent, long style);

  bool CanUndo() const override { return history_.can_undo(); }
  bool CanRedo() const override { return history_.can_redo(); }
  void Undo() override;
  void Redo() override;

  // Advanced by every change of the text, however it came (typing, SetValue,
  // ChangeValue, undo): what was worked out from one text stays good while it
  // has not moved.
  std::uint64_t revision() const { return revision_; }

  // The whole text, read from the buffer in one pass (GetValue makes two
  // more copies of it on the way).
  std::u32string text() const;
  // The same as the buffer holds it, UTF-8, for a worker to decode.
  std::string utf8_text() const;

  // Called by the buffer's signal handlers, before the buffer changes:
  // `changing` for every change, and when it returns true (the change is to
  // be recorded), the one that records it.
  bool changing() {
    ++revision_;
    return !quiet_;
  }
  void buffer_inserting(std::size_t pos, std::u32string text);
  void buffer_deleting(std::size_t pos, std::u32string removed);

 protected:
  void DoSetValue(const wxString& value, int flags) override;

 private:
  void apply(const text_edit& e);

  _GtkTextBuffer* buffer_ = nullptr;
  undo_history history_;
  std::uint64_t revision_ = 0;
  // Set while this control changes the whole text or replays a step itself:
  // the buffer's signals then record nothing.
  bool quiet_ = false;
};

}  // namespace velmora::panel

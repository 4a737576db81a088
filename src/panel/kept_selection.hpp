// The editor's selection as it stood when a command that asks in a dialog
// began. The dialog's field takes the X primary selection from the editor,
// and GTK then drops the editor's own selection: the command works on the
// range read here, and when it changes nothing the selection is put back as
// it was, its caret end included.
#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/textctrl.h>

namespace velmora::panel {

class kept_selection {
 public:
  // `edits` counts the changes of the editor's text: a text changed since
  // has other offsets, and its selection is left as it is.
  kept_selection(wxTextCtrl& editor, const std::uint64_t& edits)
      : editor_(editor), edits_(edits), count_(edits), caret_(editor.GetInsertionPoint()) {
    editor.GetSelection(&start_, &end_);
  }
  ~kept_selection() {
    if (used_ || edits_ != count_) return;
    // The caret goes where it was: a selection made backwards keeps it at the start.
    const long anchor = caret_ == start_ ? end_ : start_;
    editor_.SetSelection(caret_, anchor);
  }
  kept_selection(const kept_selection&) = delete;
  kept_selection& operator=(const kept_selection&) = delete;

  std::size_t start() const { return static_cast<std::size_t>(start_); }
  std::size_t end() const { return static_cast<std::size_t>(end_); }
  wxString text() const { return editor_.GetRange(start_, end_); }
  // The command replaced the range: the editing path has placed the caret.
  void used() { used_ = true; }

 private:
  wxTextCtrl& editor_;
  const std::uint64_t& edits_;
  std::uint64_t count_;
  long caret_;
  long start_ = 0;
  long end_ = 0;
  bool used_ = false;
};

}  // namespace velmora::panel

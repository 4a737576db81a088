// The Markdown editor control: a multi-line text control with an undo and
// redo history of its own, since the GTK text view has none. Typing and
// every SetValue are undoable; ChangeValue (loading a text without a change
// event) starts a fresh history. What one user action of the toolkit changes
// (a paste over a selection: a deletion, then an insertion) is one step.
//
// Edits are taken from the text buffer's own insert and delete signals, which
// name the place and the text of each change: a keystroke costs the same in a
// short note and in a document of many megabytes, and no copy of the whole
// text is kept beside the control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/textctrl.h>

#include "engine/splice.hpp"
#include "panel/text_source.hpp"
#include "panel/undo_history.hpp"

struct _GtkTextBuffer;  // GTK's text buffer behind the control

namespace velmora::panel {

class editor_ctrl : public wxTextCtrl, public text_source {
 public:
  editor_ctrl(wxWindow* parent, long style);

  bool CanUndo() const override { return history_.can_undo(); }
  bool CanRedo() const override { return history_.can_redo(); }
  void Undo() override;
  void Redo() override;

  // Advanced by every change of the text, however it came (typing, SetValue,
  // ChangeValue, undo): what was worked out from one text stays good while it
  // has not moved.
  std::uint64_t revision() const override { return revision_; }

  // The whole text. The control keeps a copy of it once it is first asked
  // for and brings that up to date from the edits since, reading only the
  // span they changed: a find or a rendering right after typing does not
  // read and decode the whole buffer again, and a keystroke only notes
  // where it changed the text. Good until the text changes.
  std::u32string_view text_view() const override;
  std::u32string text() const { return std::u32string(text_view()); }
  // The same as the buffer holds it, UTF-8, as a file holds it.
  std::string utf8_text() const;
  // Takes `text`, which the caller has just set as the whole text, as the
  // kept copy, so a long text just loaded need not be read back from the
  // buffer. Ignored when the buffer holds a different number of characters.
  void keep_text(std::u32string text);
  // Frees the kept copy while nothing needs it for a while (it is four bytes
  // a character); the next text_view reads the buffer again.
  void release_text() const;

  // Called by the buffer's signal handlers, before the buffer changes:
  // `changing` for every change, and when it returns true (the change is to
  // be recorded), the one that records it.
  bool changing() {
    ++revision_;
    return !quiet_;
  }
  void buffer_inserting(std::size_t pos, std::u32string text);
  // Called as the buffer's user action begins and ends: the changes made
  // within one are one undo step.
  void user_action(bool begins);
  void buffer_deleting(std::size_t pos, std::u32string removed);
  // Called as a command of the text view (a paste, a cut, a word deleted)
  // begins and ends: its change is no typing.
  void command_edit() { history_.seal(); }
  // Called for every change of the buffer, recorded or not, with its
  // place and sizes in characters.
  void buffer_changing(std::size_t pos, std::size_t removed, std::size_t inserted);

  // The one span in which the text differs from the text at `revision`;
  // nothing when that is no longer known (the whole text was set since, or
  // the edits since are too many to keep).
  std::optional<text_change> change_since(std::uint64_t revision) const override;

 protected:
  void DoSetValue(const wxString& value, int flags) override;

 private:
  void apply(const text_edit& e);
  void record_typed(const text_edit& e);
  // wxTextCtrl::DoSetValue, with the edit log started afresh after it
  // unless the caller logs the change itself.
  void set_whole(const wxString& value, int flags, bool logged);

  // The whole text read from the buffer.
  std::u32string read_text() const;

  _GtkTextBuffer* buffer_ = nullptr;
  // The edits since `log_from_`, each with the revision it made.
  struct logged_edit {
    std::uint64_t revision;
    text_change change;
  };
  static constexpr std::size_t MAX_LOGGED = std::size_t{1} << 16;
  std::vector<logged_edit> log_;
  std::uint64_t log_from_ = 0;
  // Set while the whole text is set: the log starts afresh after it.
  bool whole_ = false;
  mutable std::u32string kept_;
  mutable std::optional<std::uint64_t> kept_revision_;
  undo_history history_;
  std::uint64_t revision_ = 0;
  // Set while this control changes the whole text or replays a step itself:
  // the buffer's signals then record nothing.
  bool quiet_ = false;
  // Within a user action of the buffer, and whether a change of it was recorded yet.
  bool in_action_ = false;
  bool action_recorded_ = false;
};

}  // namespace velmora::panel

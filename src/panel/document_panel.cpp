// DocumentPanel core: construction, name and titles, modes with the caret
// carried across, reading, reader table moves and the editing path.
#include "panel/document_panel.hpp"

#include <algorithm>

#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "panel/caret_map.hpp"
#include "panel/control_text.hpp"
#include "panel/document_identity.hpp"
#include "panel/editor_ctrl.hpp"
#include "panel/reader_tables.hpp"
#include "panel/text_buffer.hpp"
#include "wxsupport/one_line_field.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"
#include "speech/speak.hpp"
#include "text/memory_policy.hpp"
#include "text/utf8.hpp"

namespace velmora {

using wxsupport::from_wx;
using wxsupport::to_wx;

namespace {

// The rendering made ahead of time starts once the user has paused for PAUSE
// after opening or editing the text; the timer then looks every POLL whether
// the worker is done, and fills the hidden reader a piece every FILL_GAP.
constexpr auto PAUSE = std::chrono::milliseconds(400);
constexpr auto POLL = std::chrono::milliseconds(100);
constexpr auto HIDDEN_POLL = std::chrono::seconds(1);
constexpr auto FILL_GAP = std::chrono::milliseconds(10);

}  // namespace

DocumentPanel::DocumentPanel(panel_host& frame_, std::optional<std::u32string> path_,
                             std::optional<std::u32string> source_url_, std::u32string_view content,
                             std::optional<std::u32string> title)
    : cache_({.source = [this]() -> const panel::text_source& { return *editor; },
              .options = [this]() -> const ReaderOptions& { return frame.reader_options(); },
              .replace =
                  [this](std::size_t pos, std::size_t removed, std::string_view inserted) {
                    panel::replace_span(*reader, reader_buffer_, pos, removed, inserted);
                  },
              .free_memory = &DocumentPanel::return_free_memory}),
      frame(frame_),
      path(std::move(path_)),
      source_url(std::move(source_url_)) {
  // Refused before the window exists, so a bad text never leaves an empty tab behind.
  // With room for typing: it becomes the editor's kept copy, which then
  // takes the first edits without moving.
  std::u32string text = panel::control_text(content, content.size() / 64 + 1024);
  Create(frame.notebook(), wxID_ANY);
  setname(this, "Markdown document");
  untitled_name = title && !title->empty() ? *title : frame.next_untitled_name();
  initial_content = text::to_utf8(text);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  editor = new panel::editor_ctrl(this, wxTE_MULTILINE | wxTE_PROCESS_TAB | wxTE_RICH2);
  setname(editor, "Markdown editor. Control E switches to reader mode.");
  reader = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
  setname(reader, "Markdown reader. Read only mode. Control E switches to editor mode.");
  reader->Hide();
  reader_buffer_ = panel::text_buffer(*reader);
  reader->Freeze();
  reader_frozen_ = true;
  sizer->Add(editor, 1, wxEXPAND | wxALL, 5);
  sizer->Add(reader, 1, wxEXPAND | wxALL, 5);
  SetSizer(sizer);
  set_editor_text(text, false);
  // The text just loaded is the editor's kept copy: the rendering made ahead
  // of time needs no read of the whole buffer.
  editor->keep_text(std::move(text));

  editor->Bind(wxEVT_TEXT, &DocumentPanel::on_text_changed, this);
  editor->Bind(wxEVT_KEY_DOWN, &DocumentPanel::keypress, this);
  reader->Bind(wxEVT_KEY_DOWN, &DocumentPanel::keypress, this);
  editor->Bind(wxEVT_CONTEXT_MENU, &DocumentPanel::show_context_menu, this);
  reader->Bind(wxEVT_CONTEXT_MENU, &DocumentPanel::show_context_menu, this);
  prepare_timer_.SetOwner(this);
  Bind(wxEVT_TIMER, &DocumentPanel::on_prepare_timer, this, prepare_timer_.GetId());
  // A pause after opening renders the reader ahead, as one after an edit does.
  last_edit_ = std::chrono::steady_clock::now();
  prepare_timer_.StartOnce(static_cast<int>(PAUSE.count()));
}

std::u32string DocumentPanel::display_name() const {
  return panel::display_name(path, source_url, untitled_name);
}

std::u32string DocumentPanel::document_key() const {
  return panel::document_key(path, source_url, untitled_name);
}

void DocumentPanel::update_tab_title() {
  wxNotebook* book = frame.notebook();
  const int page = book ? book->FindPage(this) : wxNOT_FOUND;
  if (page != wxNOT_FOUND) {
    std::u32string label = changed ? U"*" : U"";
    label += display_name();
    // Unchanged on nearly every keystroke; setting it anyway makes GTK lay the window out again.
    const wxString text = to_wx(label);
    if (book->GetPageText(static_cast<size_t>(page)) != text) book->SetPageText(static_cast<size_t>(page), text);
  }
  frame.update_frame_title();
}

void DocumentPanel::on_text_changed(wxCommandEvent& event) {
  ++edit_count;
  changed = true;
  update_tab_title();
  edited();
  event.Skip();
}

void DocumentPanel::edited() {
  last_edit_ = std::chrono::steady_clock::now();
  // While a worker runs, the timer goes on looking whether it is done.
  if (!cache_.job_running() && static_cast<std::size_t>(editor->GetLastPosition()) >= reader_ahead.from)
    prepare_timer_.StartOnce(static_cast<int>(PAUSE.count()));
}

void DocumentPanel::on_prepare_timer(wxTimerEvent&) {
  if (cache_.filling() && !cache_.fill_step(reader_ahead.piece)) {
    prepare_timer_.StartOnce(static_cast<int>(FILL_GAP.count()));
    return;
  }
  if (cache_.job_running()) {
    if (!cache_.job_ready()) {
      prepare_timer_.StartOnce(static_cast<int>(POLL.count()));
      return;
    }
    // The hidden reader takes it now; when it was never shown, a piece at a time.
    cache_.take_job(!readonly, reader_frozen_ ? std::optional(reader_ahead.piece) : std::nullopt);
    if (cache_.filling()) {
      prepare_timer_.StartOnce(static_cast<int>(FILL_GAP.count()));
      return;
    }
  }
  const auto paused = std::chrono::steady_clock::now() - last_edit_;
  if (paused < PAUSE) {
    prepare_timer_.StartOnce(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(PAUSE - paused).count()) + 1);
    return;
  }
  // A tab out of sight renders nothing ahead (a session may open many), but
  // looks again now and then until it is shown.
  if (!IsShownOnScreen()) {
    if (!readonly && !cache_.current() &&
        static_cast<std::size_t>(editor->GetLastPosition()) >= reader_ahead.from)
      prepare_timer_.StartOnce(static_cast<int>(std::chrono::milliseconds(HIDDEN_POLL).count()));
    return;
  }
  prepare_reader();
}

void DocumentPanel::prepare_reader() {
  if (readonly || static_cast<std::size_t>(editor->GetLastPosition()) < reader_ahead.from) return;
  if (cache_.prepare(find_text, find_filters)) prepare_timer_.StartOnce(static_cast<int>(POLL.count()));
}

void DocumentPanel::set_editor_text(std::u32string_view text, bool notify) {
  const wxString value = to_wx(panel::control_text(text));
  if (notify) {
    editor->SetValue(value);  // the change event advances the count
  } else {
    ++edit_count;
    editor->ChangeValue(value);
  }
}

void DocumentPanel::discard_changes() {
  set_editor_text(text::from_utf8_lossy(initial_content), false);
  changed = false;
  update_tab_title();
  edited();
}

bool DocumentPanel::changed_since(std::uint64_t count) {
  if (edit_count == count) return false;
  speak("The document changed while the dialog was open. Nothing was changed.", true);
  return true;
}

std::u32string DocumentPanel::editor_text() const { return editor->text(); }

std::u32string_view DocumentPanel::editor_view() const { return editor->text_view(); }

mdparser DocumentPanel::parse() const { return mdparser(editor_text(), frame.reader_options()); }

wxTextCtrl* DocumentPanel::active_ctrl() const { return readonly ? reader : editor; }

std::size_t DocumentPanel::source_position() const {
  if (!readonly) return static_cast<std::size_t>(editor->GetInsertionPoint());
  return panel::source_offset_at(reader_view, static_cast<std::size_t>(reader->GetInsertionPoint()));
}

void DocumentPanel::return_free_memory() { text::note_memory_freed(); }

void DocumentPanel::thaw_reader() {
  cache_.finish_fill();
  if (!reader_frozen_) return;
  reader_frozen_ = false;
  reader->Thaw();
}

void DocumentPanel::refresh_reader(std::optional<std::size_t> source_pos) {
  // The reader already shows what a new rendering would show when neither the
  // text nor the options have changed since it was made.
  last_find_reader_caret.reset();
  cache_.update(true);
  thaw_reader();
  std::optional<std::size_t> block_start;
  if (source_pos)
    if (auto block = panel::block_at(cache_.blocks(), *source_pos)) block_start = block->start;
  const std::size_t target = panel::reader_target(block_start, reader_view);
  reader->SetInsertionPoint(std::min<long>(static_cast<long>(target), reader->GetLastPosition()));
}

void DocumentPanel::toggle_mode() {
  // The focus goes to the control before its caret moves: a screen reader
  // takes a caret move on another control as the focus change and would then
  // say nothing of the newly focused one.
  if (!readonly) {
    const auto pos = static_cast<std::size_t>(editor->GetInsertionPoint());
    // The reader takes its text before it is shown and focused, so the
    // focus lands on the text it shows.
    cache_.update(true);
    thaw_reader();
    readonly = true;
    editor->Hide();
    reader->Show();
    Layout();
    reader->SetFocus();
    refresh_reader(pos);
    speak("Read only mode.", true);
    // Queued behind the mode message, so the user hears both.
    read_current_item(false);
  } else {
    const std::size_t pos = source_position();
    readonly = false;
    reader->Hide();
    editor->Show();
    Layout();
    editor->SetFocus();
    editor->SetInsertionPoint(std::min<long>(static_cast<long>(pos), editor->GetLastPosition()));
    speak("Edit mode.", true);
  }
}

void DocumentPanel::read_current() { read_current_item(true); }

void DocumentPanel::read_current_item(bool interupt) {
  if (readonly) {
    const mdobject* obj = reader_view.object_at_pos(static_cast<std::size_t>(reader->GetInsertionPoint()));
    speak(obj ? obj->speakable() : U"No current item.", interupt);
    return;
  }
  const auto pos = static_cast<std::size_t>(editor->GetInsertionPoint());
  // The reader's rendering of this text holds a copy of every block but the
  // blank ones; only when it cannot be had without a whole parse is one made.
  if (cache_.update(false) && cache_.placed()) {
    if (auto block = panel::block_at(cache_.blocks(), pos)) {
      if (const mdobject* copy = panel::block_copy(reader_view, *block)) {
        speak(copy->speakable(), interupt);
        return;
      }
      if (block->kind == "blank") {
        speak(mdobject(block->kind, {}, block->start, block->end).speakable(), interupt);
        return;
      }
    } else {
      speak("No current item.", interupt);
      return;
    }
  }
  {
    const mdparser parser = parse();
    const mdobject* obj = parser.object_at_markdown_pos(pos);
    speak(obj ? obj->speakable() : U"No current item.", interupt);
  }
  return_free_memory();
}

void DocumentPanel::read_all() {
  speak(parse().readtext(), true);
  return_free_memory();
}

void DocumentPanel::goto_object(const mdobject* obj) {
  if (!obj) {
    speak("Not found.", true);
    return;
  }
  active_ctrl()->SetInsertionPoint(static_cast<long>(obj->start));
  speak(obj->speakable(), true);
}

void DocumentPanel::move_table_cell(bool backwards) {
  const auto step = panel::move_table_cell(reader_view, static_cast<std::size_t>(reader->GetInsertionPoint()),
                                           table_row, table_col, backwards);
  table_row = step.row;
  table_col = step.col;
  if (step.caret) reader->SetInsertionPoint(static_cast<long>(*step.caret));
  speak(step.speech, true);
}

void DocumentPanel::table_move(int row_delta, int col_delta) {
  const auto step = panel::table_move(reader_view, static_cast<std::size_t>(reader->GetInsertionPoint()),
                                      table_row, table_col, row_delta, col_delta);
  table_row = step.row;
  table_col = step.col;
  if (step.caret) reader->SetInsertionPoint(static_cast<long>(*step.caret));
  speak(step.speech, true);
}

void DocumentPanel::replace_range(std::size_t start, std::size_t end, std::u32string_view replacement,
                                  std::optional<std::size_t> select_start,
                                  std::optional<std::size_t> select_end) {
  const std::u32string old = editor_text();
  const std::u32string piece = panel::control_text(replacement);
  start = std::min(start, old.size());
  end = std::clamp(end, start, old.size());
  set_editor_text(old.substr(0, start) + piece + old.substr(end), true);
  const std::size_t from = select_start.value_or(start + piece.size());
  editor->SetSelection(static_cast<long>(from), static_cast<long>(select_end.value_or(from)));
  take_focus(editor);
}

bool panel_host::launch_link(const wxString& url) { return wxLaunchDefaultBrowser(url); }

void panel::take_focus(DocumentPanel& doc, wxWindow* ctrl) {
  wxNotebook* book = doc.frame.notebook();
  const int page = book ? book->FindPage(&doc) : wxNOT_FOUND;
  if (page != wxNOT_FOUND && book->GetSelection() != page) book->SetSelection(static_cast<size_t>(page));
  ctrl->SetFocus();
}

std::optional<std::u32string> DocumentPanel::accessible_text_prompt(const wxString& title,
                                                                    const wxString& prompt,
                                                                    const wxString& value,
                                                                    bool multiline,
                                                                    const wxString& control_name) {
  wxDialog dialog(this, wxID_ANY, title, wxDefaultPosition,
                  multiline ? wxSize(560, 360) : wxSize(560, 190),
                  multiline ? wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER : wxDEFAULT_DIALOG_STYLE);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, prompt), 0, wxALL, 10);
  auto* field = multiline ? new wxTextCtrl(&dialog, wxID_ANY, value, wxDefaultPosition, wxDefaultSize,
                                           wxTE_RICH2 | wxTE_MULTILINE)
                          : wxsupport::one_line_field(&dialog, value, wxTE_RICH2);
  setname(field, control_name.empty() ? prompt : control_name);
  sizer->Add(field, multiline ? 1 : 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  dialog.SetSizer(sizer);
  field->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return panel::lf_only(from_wx(field->GetValue()));
}

std::optional<panel::prompt_answer> DocumentPanel::selected_or_prompt(
    const wxString& title, const wxString& prompt, const wxString& default_text) {
  long start = 0;
  long end = 0;
  editor->GetSelection(&start, &end);
  const wxString selected = editor->GetStringSelection();
  auto answer = accessible_text_prompt(title, prompt, selected.empty() ? default_text : selected, true,
                                       prompt + ". Multiline text.");
  if (!answer) return std::nullopt;
  return panel::prompt_answer{std::move(*answer), static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
}

}  // namespace velmora

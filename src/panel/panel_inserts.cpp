// DocumentPanel insert commands: heading, list, link, block quote and code
// block, each asking for its content in a dialog with named fields.
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "panel/control_text.hpp"
#include "wxsupport/dialog_parts.hpp"
#include "panel/document_panel.hpp"
#include "panel/insert_text.hpp"
#include "panel/kept_selection.hpp"
#include "wxsupport/one_line_field.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"
#include "speech/speak.hpp"

namespace velmora {

using wxsupport::from_wx;
using wxsupport::to_wx;

void DocumentPanel::insert_heading(int level) {
  if (readonly) {
    speak("Switch to edit mode to insert a heading.", true);
    return;
  }
  panel::kept_selection selection(*editor, edit_count);
  const std::u32string text = editor_text();
  const auto line = panel::caret_line(text, static_cast<std::size_t>(editor->GetInsertionPoint()));
  const std::u32string initial = panel::strip_heading_marker(
      std::u32string_view(text).substr(line.start, line.end - line.start));
  // The snapshot is taken after the caret line is measured and before the prompt. If the text
  // changes while the dialog is open, line.start and line.end may no longer point at that line, so
  // changed_since makes the command give up instead of replacing the wrong range.
  const std::uint64_t count = edit_count;
  const auto answer = accessible_text_prompt(wxString::Format("Insert heading level %d", level),
                                             "Heading text:", to_wx(initial), false,
                                             wxString::Format("Heading level %d text", level));
  if (!answer || changed_since(count)) return;
  // selection.used() is reached only on the path that edits; every early return above leaves it
  // uncalled.
  selection.used();
  // The whole caret line is replaced, so text typed over an existing heading keeps no old marker:
  // the prompt was prefilled with the line after strip_heading_marker.
  replace_range(line.start, line.end, panel::heading_line(level, *answer));
}

// Builds a bullet or numbered list from a multi-line dialog prefilled with the selected text, then
// replaces the selection with it.
void DocumentPanel::insert_list(bool ordered) {
  if (readonly) {
    speak("Switch to edit mode to insert a list.", true);
    return;
  }
  panel::kept_selection selection(*editor, edit_count);
  wxDialog dialog(this, wxID_ANY, ordered ? "Insert numbered list" : "Insert bullet list",
                  wxDefaultPosition, wxSize(520, 360), wxDEFAULT_DIALOG_STYLE);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Enter one list item per line:"), 0, wxALL, 8);
  auto* field = new wxTextCtrl(&dialog, wxID_ANY, selection.text(), wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_RICH2);
  setname(field, "List items. One item per line.");
  sizer->Add(field, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  dialog.SetSizer(sizer);
  field->SetFocus();
  const std::uint64_t count = edit_count;
  if (dialog.ShowModal() != wxID_OK) return;
  // Line ends from the control go through lf_only before the items are split. When list_markdown
  // gives nothing, nothing is inserted.
  const auto items = panel::list_markdown(panel::lf_only(from_wx(field->GetValue())), ordered);
  if (!items || changed_since(count)) return;
  selection.used();
  replace_range(selection.start(), selection.end(), *items);
}

// Asks for link text (prefilled from the selection), a URL and an optional title, then replaces
// the selection with the link's Markdown.
void DocumentPanel::insert_link() {
  if (readonly) {
    speak("Switch to edit mode to insert a link.", true);
    return;
  }
  panel::kept_selection selection(*editor, edit_count);
  wxDialog dialog(this, wxID_ANY, "Insert link", wxDefaultPosition, wxSize(520, 230),
                  wxDEFAULT_DIALOG_STYLE);
  // These are set by the field factories that labelled_fields calls, so they are non-null only
  // once that call returns; SetFocus and the reads below rely on it.
  wxTextCtrl* label = nullptr;
  wxTextCtrl* url = nullptr;
  wxTextCtrl* title = nullptr;
  auto* grid = wxsupport::labelled_fields(
      &dialog,
      {{"Link text:",
        [&] { return label = setname(wxsupport::one_line_field(&dialog, selection.text()), "Link text"); }},
       {"URL:", [&] { return url = setname(wxsupport::one_line_field(&dialog), "Link URL"); }},
       {"Optional title:",
        [&] { return title = setname(wxsupport::one_line_field(&dialog), "Optional link title"); }}},
      8);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 1, wxEXPAND | wxALL, 10);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  dialog.SetSizer(sizer);
  label->SetFocus();
  const std::uint64_t count = edit_count;
  if (dialog.ShowModal() != wxID_OK) return;
  const auto link = panel::link_markdown(from_wx(label->GetValue()), from_wx(url->GetValue()),
                                         from_wx(title->GetValue()));
  // A missing URL is reported before the changed-text check, so the user hears why nothing was
  // inserted.
  if (!link) {
    speak("A URL is required.", true);
    return;
  }
  if (changed_since(count)) return;
  selection.used();
  replace_range(selection.start(), selection.end(), *link);
}

// Shared by the quote and code block commands. selected_or_prompt supplies both the text and the
// range it replaces; `markdown` turns that text into the block.
void DocumentPanel::insert_block(const wxString& title, const wxString& prompt,
                                 std::u32string (*markdown)(std::u32string_view)) {
  panel::kept_selection selection(*editor, edit_count);
  const std::uint64_t count = edit_count;
  const auto answer = selected_or_prompt(title, prompt);
  if (!answer || changed_since(count)) return;
  selection.used();
  replace_range(answer->start, answer->end, markdown(answer->text));
  // The editing path focuses the editor; in reader mode it is hidden, and
  // keys must not edit text the user cannot see.
  if (readonly) take_focus(reader);
}

// The block quote passes quote_markdown; the code block below passes code_block_markdown.
void DocumentPanel::insert_quote() { insert_block("Insert block quote", "Quote text", panel::quote_markdown); }

void DocumentPanel::insert_code_block() {
  insert_block("Insert code block", "Code", panel::code_block_markdown);
}

}  // namespace velmora

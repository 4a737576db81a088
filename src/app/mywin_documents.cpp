// Mywin's documents: opening files and addresses, saving, the question
// before a changed tab goes, statistics and the working directory.
#include <wx/button.h>
#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/atomic_write.hpp"
#include "app/document_files.hpp"
#include "app/fetch.hpp"
#include "app/mywin.hpp"
#include "app/raw_markdown_url.hpp"
#include "app/statistics.hpp"
#include "panel/document_panel.hpp"
#include "panel/wx_text.hpp"
#include "speech/setname.hpp"
#include "speech/speak.hpp"
#include "text/utf8.hpp"

namespace velmora {

namespace fs = std::filesystem;
using panel::from_wx;
using panel::to_wx;

namespace {

std::u32string u32_of(const fs::path& p) { return text::from_utf8_lossy(p.string()); }
fs::path path_of(const std::u32string& s) { return fs::path(text::to_utf8(s)); }
fs::path path_of(const wxString& s) { return fs::path(s.utf8_string()); }
wxString wx_of(const fs::path& p) { return wxString::FromUTF8(p.string()); }

// The file a save dialog ended with. GTK reads it from the dialog's widget;
// a dialog answered without being shown holds only its folder and name.
fs::path chosen_path(const wxFileDialog& dialog) {
  wxString path = dialog.GetPath();
  if (path.empty() && !dialog.GetFilename().empty())
    path = dialog.GetDirectory() + wxFILE_SEP_PATH + dialog.GetFilename();
  return path_of(path);
}

void error_box(const wxString& lead_in, const std::exception& e, const wxString& caption) {
  wxMessageBox(lead_in + wxString::FromUTF8(e.what()), caption, wxOK | wxICON_ERROR, nullptr);
}

}  // namespace

DocumentPanel* Mywin::open_path(const fs::path& path, bool select) {
  const fs::path absolute = app::absolute_path(path);
  const int open_index = find_open_path(u32_of(absolute));
  if (open_index != wxNOT_FOUND) {
    if (notebook()->GetSelection() != open_index) notebook()->SetSelection(static_cast<size_t>(open_index));
    speak("File is already open.", true);
    return dynamic_cast<DocumentPanel*>(notebook()->GetPage(static_cast<size_t>(open_index)));
  }
  app::create_missing_file(absolute);
  const std::u32string content = app::read_markdown_file(absolute);
  DocumentPanel* doc = add_document(u32_of(absolute), std::nullopt, content, std::nullopt, select);
  doc->changed = false;
  doc->update_tab_title();
  speak(U"Opened " + u32_of(absolute.filename()), true);
  return doc;
}

DocumentPanel* Mywin::open_url(const std::u32string& url, bool select) {
  const std::u32string fetch_address = raw_markdown_url(url);
  app::fetch_options options;
  options.timeout = fetch_timeout;
  const app::http_response response = app::http_get(text::to_utf8(fetch_address), options);
  const std::u32string content = app::decode_body(response.body, response.charset);
  DocumentPanel* doc = add_document(std::nullopt, url, content, std::nullopt, select);
  doc->changed = false;
  doc->update_tab_title();
  speak((fetch_address != url ? U"Retrieved raw Markdown from " : U"Retrieved ") + url, true);
  return doc;
}

void Mywin::open_startup_target(const std::string& target) {
  try {
    const std::string scheme = split_url(target).scheme;
    if (scheme == "http" || scheme == "https") {
      open_url(text::from_utf8_lossy(target));
      return;
    }
    const fs::path path(target);
    open_path(path.is_absolute() ? path : working_directory / path);
  } catch (const std::exception& e) {
    error_box("Could not open target:\n", e, "Open error");
  }
}

void Mywin::openfile() {
  wxFileDialog dialog(this, "Open Markdown file", wx_of(working_directory), wxEmptyString,
                      "Markdown files|*.md;*.markdown;*.txt|All files|*.*",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
  if (dialog.ShowModal() != wxID_OK) return;
  wxArrayString paths;
  dialog.GetPaths(paths);
  for (const wxString& path : paths) {
    try {
      open_path(path_of(path));
    } catch (const std::exception& e) {
      error_box("Could not open " + path + ":\n", e, "Open error");
    }
  }
}

bool Mywin::save_document(DocumentPanel* doc, bool force_save_as) {
  if (!doc) return false;
  const fs::path old_recovery = recovery_file(*doc);
  try {
    if (force_save_as || !doc->path || doc->path->empty()) {
      const std::u32string name = doc->display_name();
      const wxString suggested = name.starts_with(U"Untitled ") ? wxString() : to_wx(name);
      wxFileDialog dialog(this, "Save Markdown file", wx_of(working_directory), suggested,
                          "Markdown files|*.md|Text files|*.txt|All files|*.*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
      if (dialog.ShowModal() != wxID_OK) return false;
      const fs::path chosen = chosen_path(dialog);
      if (chosen.empty()) return false;
      doc->path = u32_of(chosen);
      doc->source_url = std::nullopt;
    }
    atomic_write(path_of(*doc->path), std::u32string_view(doc->editor_text()));
  } catch (const std::exception& e) {
    error_box("Could not save file:\n", e, "Save error");
    return false;
  }
  // The text is on disk: only the write decides whether the save succeeded.
  clear_recovery_file(old_recovery);
  clear_recovery(*doc);
  doc->changed = false;
  doc->initial_content = doc->editor_text();
  guarded("save", [&] {
    doc->update_tab_title();
    speak(U"Saved " + u32_of(path_of(*doc->path).filename()) + U".", true);
  });
  return true;
}

bool Mywin::savefile() { return save_document(current_document()); }

bool Mywin::saveas() { return save_document(current_document(), true); }

bool Mywin::confirm_close_document(DocumentPanel* doc) {
  if (!doc || !doc->changed) return true;
  const int answer = wxMessageBox("Save changes to " + to_wx(doc->display_name()) + " before closing?",
                                  "Unsaved changes", wxYES_NO | wxCANCEL | wxICON_QUESTION, nullptr);
  if (answer == wxYES) return save_document(doc);
  if (answer != wxNO) return false;
  clear_recovery(*doc);
  doc->editor->ChangeValue(to_wx(doc->initial_content));
  doc->changed = false;
  doc->update_tab_title();
  return true;
}

void Mywin::show_statistics() {
  DocumentPanel* doc = current_document();
  if (!doc) return;
  const std::u32string report = app::statistics_report(app::count_document(doc->editor_text()));
  wxDialog dialog(this, wxID_ANY, "Document statistics", wxDefaultPosition, wxSize(500, 300));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxTextCtrl(&dialog, wxID_ANY, to_wx(report), wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
  setname(text, "Document statistics. Read only multiline text.");
  sizer->Add(text, 1, wxEXPAND | wxALL, 10);
  sizer->Add(new wxButton(&dialog, wxID_OK, "Close"), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  dialog.SetSizer(sizer);
  text->SetFocus();
  dialog.ShowModal();
}

void Mywin::choose_working_directory() {
  wxDirDialog dialog(this, "Choose working directory", wx_of(working_directory),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return;
  working_directory = path_of(dialog.GetPath());
  config->Write("working_directory", wx_of(working_directory));
  config->Flush();
  load_bookmarks();
  speak(U"Working directory set to " + u32_of(working_directory), true);
}

}  // namespace velmora

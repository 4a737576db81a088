// The window's dictionary commands: the manager dialog and the address
// dialog; the downloads they start are dictionary_installer's.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <optional>

#include "app/dictionary_installer.hpp"
#include "app/mywin.hpp"
#include "wxsupport/dialog_parts.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora {

namespace {

// Converts the UTF-8 names of the download list for the list box.
wxString from_utf8(const std::string& s) { return wxString::FromUTF8(s); }

}  // namespace

// The installer unpacks the archive and counts what it installed; the window adds nothing to its
// result.
spelling::install_counts Mywin::_safe_extract_dictionary_zip(const std::filesystem::path& archive_path,
                                                             std::string_view package_name) const {
  return dictionaries_->install_archive(archive_path, package_name);
}

// An empty display name is passed on as given, for the installer to handle.
void Mywin::download_dictionary_archive(const std::string& url, const std::string& display_name) {
  dictionaries_->download(url, display_name);
}

// The runtime and the language list are read before the dialog is built, so any wait for Aspell
// comes before the dialog appears.
void Mywin::manage_dictionaries() {
  const std::optional<std::filesystem::path> runtime = aspell_executable();
  const std::vector<std::u32string> languages = available_aspell_languages();
  std::u32string installed;
  // Joins the languages with ", ", so {"en", "de"} becomes "en, de"; an empty list is shown as
  // "none" below.
  for (const auto& l : languages) installed += (installed.empty() ? U"" : U", ") + l;

  wxsupport::closable_dialog dialog(this, wxID_ANY, "Spelling dictionaries", wxDefaultPosition, wxSize(650, 470),
                           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY,
                              "Aspell runtime: " + (runtime ? wxString::FromUTF8(runtime->string()) : "not found")),
             0, wxALL, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY,
                              "Installed dictionaries: " + (installed.empty() ? "none" : wxsupport::to_wx(installed))),
             0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Download a dictionary from GNU's Aspell Windows archive:"), 0,
             wxLEFT | wxRIGHT | wxBOTTOM, 8);
  wxArrayString names;
  // The names are added in the order of the download list, so a list box index is also an index
  // into that list.
  for (const auto& d : dictionaries_->download_settings().downloads) names.Add(from_utf8(d.name));
  auto* list = setname(new wxListBox(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, names, wxLB_SINGLE),
                       "Available Aspell dictionaries to download");
  // Preselecting the first entry lets Download work at once. With an empty list nothing is
  // selected, and start_selected returns early.
  if (!names.empty()) list->SetSelection(0);
  sizer->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* download = new wxButton(&dialog, wxID_ANY, "Download selected");
  auto* custom = new wxButton(&dialog, wxID_ANY, L"Install from URL\u2026");
  auto* close = new wxButton(&dialog, wxID_CANCEL, "Close");
  for (wxButton* b : {download, custom, close}) buttons->Add(b, 0, wxALL, 4);
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);

  // Copied now: the call-after runs once the dialog has gone.
  const auto downloads = dictionaries_->download_settings().downloads;
  // The dialog is captured by reference, which is valid only while ShowModal runs. The lambda
  // therefore closes the dialog first and defers the download with CallAfter, where an escaping
  // error is logged rather than thrown.
  auto start_selected = [this, &dialog, list, downloads] {
    const int selected = list->GetSelection();
    // This index check also catches wxNOT_FOUND, the value returned when nothing is selected.
    if (selected == wxNOT_FOUND || static_cast<std::size_t>(selected) >= downloads.size()) return;
    // The entry is copied by value so the deferred call does not depend on the dialog's data.
    const spelling::dictionary_download entry = downloads[static_cast<std::size_t>(selected)];
    dialog.finish(wxID_OK);
    CallAfter([this, entry] { guarded("dictionary download", [&] { download_dictionary_archive(entry.url, entry.name); }); });
  };
  // The address dialog opens only after this dialog has closed, so the two modal dialogs are never
  // stacked.
  auto start_custom = [this, &dialog] {
    dialog.finish(wxID_OK);
    CallAfter([this] { guarded("dictionary address", [&] { install_dictionary_from_url(); }); });
  };
  download->Bind(wxEVT_BUTTON, [start_selected](wxCommandEvent&) { start_selected(); });
  // A double click on an entry does the same as the Download button.
  list->Bind(wxEVT_LISTBOX_DCLICK, [start_selected](wxCommandEvent&) { start_selected(); });
  custom->Bind(wxEVT_BUTTON, [start_custom](wxCommandEvent&) { start_custom(); });

  dialog.SetSizer(sizer);
  list->SetFocus();
  dialog.ShowModal();
}

void Mywin::install_dictionary() { manage_dictionaries(); }

// Cancel, or an address that is empty after trimming, returns without starting anything. For
// example, "  a.zip\n" becomes "a.zip".
void Mywin::install_dictionary_from_url() {
  wxsupport::closable_dialog dialog(this, wxID_ANY, "Install Aspell dictionary ZIP", wxDefaultPosition, wxSize(620, 230),
                           wxDEFAULT_DIALOG_STYLE);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "HTTPS URL of a compiled Aspell dictionary ZIP:"), 0, wxALL, 8);
  auto* field = setname(new wxTextCtrl(&dialog, wxID_ANY), "Aspell dictionary ZIP URL");
  sizer->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  dialog.SetSizer(sizer);
  field->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return;
  const std::u32string typed = wxsupport::from_wx(field->GetValue());
  const std::u32string_view address = text::trim(typed);
  if (address.empty()) return;
  // No display name is given here, so the download starts with the default empty one.
  download_dictionary_archive(text::to_utf8(address));
}

}  // namespace velmora

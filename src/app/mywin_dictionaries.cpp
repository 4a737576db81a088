// The window's dictionary commands: the manager dialog, the address dialog,
// and one download per request on a worker thread of its own, owned by the
// window, whose outcome comes back to the GUI thread through the call-after
// queue.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <optional>
#include <thread>

#include "app/mywin.hpp"
#include "wxsupport/dialog_parts.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"
#include "speech/speak.hpp"
#include "spelling/busy_notice.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora {
namespace {

wxString from_utf8(const std::string& s) { return wxString::FromUTF8(s); }

// The completion step of download `id`, on the GUI thread.
void finish_download(Mywin& win, std::uint64_t id, const std::optional<spelling::install_counts>& counts,
                     const std::string& error) {
  const auto run = win.dictionary_runs.find(id);
  if (run == win.dictionary_runs.end()) return;
  // The worker has posted this and is on its way out.
  run->second.worker.join();
  win.dictionary_runs.erase(run);
  // A window on its way out (closed, not yet deleted) reports nothing more.
  if (win.IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(&win))) return;
  if (!counts) {
    wxMessageBox("Dictionary download failed:\n" + from_utf8(error), "Dictionary download", wxOK | wxICON_ERROR);
    return;
  }
  std::u32string detail;
  const std::vector<std::u32string> languages = win.available_aspell_languages();
  for (std::size_t i = 0; i < languages.size(); ++i)
    detail += (i ? U", " : U"\n\nDetected dictionaries: ") + languages[i];
  wxMessageBox("Dictionary installed for this user. Velmora downloaded it from the upstream server; it is not "
               "bundled with Velmora." +
                   panel::to_wx(detail),
               "Dictionary installed", wxOK | wxICON_INFORMATION);
  speak("Dictionary installed.", true);
}

}  // namespace

spelling::dictionary_folders Mywin::dictionary_folders() const {
  return {aspell_user_dict_directory, aspell_user_data_directory, aspell_user_license_directory};
}

spelling::install_counts Mywin::_safe_extract_dictionary_zip(const std::filesystem::path& archive_path,
                                                             std::string_view package_name) const {
  return spelling::install_dictionary_archive(archive_path, package_name, dictionary_folders(),
                                              dictionary_download_limits.archive);
}

void Mywin::download_dictionary_archive(const std::string& url, const std::string& display_name) {
  bool https = false;
  try {
    https = spelling::is_https_address(url);
  } catch (const std::exception& e) {
    wxMessageBox("Dictionary download failed:\n" + from_utf8(e.what()), "Dictionary download", wxOK | wxICON_ERROR);
    return;
  }
  if (!https) {
    wxMessageBox(from_utf8(std::string(spelling::HTTPS_ONLY_MESSAGE)), "Dictionary download", wxOK | wxICON_ERROR);
    return;
  }
  const std::string name = spelling::download_display_name(url, display_name);
  const std::uint64_t id = ++dictionary_download_count;
  // Also spoken: a screen reader does not read a window that takes no focus.
  Mywin::dictionary_download_run& run = dictionary_runs[id];
  run.busy = std::make_shared<spelling::busy_notice>(this, "Downloading " + from_utf8(name) + L"\u2026");

  // The worker reads only its own copies and touches no window; its outcome
  // comes back through the mailbox, which drops it once the window has gone.
  // The window stops and joins it when it goes.
  run.worker = std::jthread([mailbox = dictionary_mailbox, this, id, url, name, folders = dictionary_folders(),
                             limits = dictionary_download_limits](std::stop_token stop) {
    std::optional<spelling::install_counts> counts;
    std::string error;
    try {
      counts = spelling::download_and_install(url, name, folders, limits, stop);
    } catch (const std::exception& e) {
      error = *e.what() ? e.what() : "Unknown error.";
    } catch (...) {
      error = "Unknown error.";
    }
    if (stop.stop_requested()) return;  // the window is going: nobody to tell
    mailbox->post([this, id, counts, error] {
      guarded("dictionary download", [&] { finish_download(*this, id, counts, error); });
    });
  });
}

void Mywin::manage_dictionaries() {
  const std::optional<std::filesystem::path> runtime = aspell_executable();
  const std::vector<std::u32string> languages = available_aspell_languages();
  std::u32string installed;
  for (const auto& l : languages) installed += (installed.empty() ? U"" : U", ") + l;

  panel::closable_dialog dialog(this, wxID_ANY, "Spelling dictionaries", wxDefaultPosition, wxSize(650, 470),
                           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY,
                              "Aspell runtime: " + (runtime ? wxString::FromUTF8(runtime->string()) : "not found")),
             0, wxALL, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY,
                              "Installed dictionaries: " + (installed.empty() ? "none" : panel::to_wx(installed))),
             0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Download a dictionary from GNU's Aspell Windows archive:"), 0,
             wxLEFT | wxRIGHT | wxBOTTOM, 8);
  wxArrayString names;
  for (const auto& d : dictionary_downloads) names.Add(from_utf8(d.name));
  auto* list = setname(new wxListBox(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, names, wxLB_SINGLE),
                       "Available Aspell dictionaries to download");
  if (!names.empty()) list->SetSelection(0);
  sizer->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* download = new wxButton(&dialog, wxID_ANY, "Download selected");
  auto* custom = new wxButton(&dialog, wxID_ANY, L"Install from URL\u2026");
  auto* close = new wxButton(&dialog, wxID_CANCEL, "Close");
  for (wxButton* b : {download, custom, close}) buttons->Add(b, 0, wxALL, 4);
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);

  // Copied now: the call-after runs once the dialog has gone.
  const auto downloads = dictionary_downloads;
  auto start_selected = [this, &dialog, list, downloads] {
    const int selected = list->GetSelection();
    if (selected == wxNOT_FOUND || static_cast<std::size_t>(selected) >= downloads.size()) return;
    const spelling::dictionary_download entry = downloads[static_cast<std::size_t>(selected)];
    dialog.finish(wxID_OK);
    CallAfter([this, entry] { guarded("dictionary download", [&] { download_dictionary_archive(entry.url, entry.name); }); });
  };
  auto start_custom = [this, &dialog] {
    dialog.finish(wxID_OK);
    CallAfter([this] { guarded("dictionary address", [&] { install_dictionary_from_url(); }); });
  };
  download->Bind(wxEVT_BUTTON, [start_selected](wxCommandEvent&) { start_selected(); });
  list->Bind(wxEVT_LISTBOX_DCLICK, [start_selected](wxCommandEvent&) { start_selected(); });
  custom->Bind(wxEVT_BUTTON, [start_custom](wxCommandEvent&) { start_custom(); });

  dialog.SetSizer(sizer);
  list->SetFocus();
  dialog.ShowModal();
}

void Mywin::install_dictionary() { manage_dictionaries(); }

void Mywin::install_dictionary_from_url() {
  panel::closable_dialog dialog(this, wxID_ANY, "Install Aspell dictionary ZIP", wxDefaultPosition, wxSize(620, 230),
                           wxDEFAULT_DIALOG_STYLE);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "HTTPS URL of a compiled Aspell dictionary ZIP:"), 0, wxALL, 8);
  auto* field = setname(new wxTextCtrl(&dialog, wxID_ANY), "Aspell dictionary ZIP URL");
  sizer->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  dialog.SetSizer(sizer);
  field->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return;
  const std::u32string typed = panel::from_wx(field->GetValue());
  const std::u32string_view address = text::trim(typed);
  if (address.empty()) return;
  download_dictionary_archive(text::to_utf8(address));
}

}  // namespace velmora

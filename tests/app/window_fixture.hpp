// Shared fixture of the main window's in-process tests: a fresh home,
// configuration and data folder per test, the window built as the program
// builds it, menu commands run by their labels, and what was spoken.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "app/mywin.hpp"
#include "gui/gui_env.hpp"
#include "panel/document_panel.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/speech_test.hpp"

namespace velmora::test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tmp = std::getenv("TMPDIR")) saved_tmpdir = tmp;
    home = std::make_unique<temp_dir>();
    std::filesystem::create_directories(home->path() / "tmp");
    setenv("HOME", home->path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home->path() / "data").c_str(), 1);
    setenv("TMPDIR", (home->path() / "tmp").c_str(), 1);
    wxTheApp->SetAppName("Velmora");
    wxTheApp->SetVendorName("Orrinwick");
    speech_test::record(true);
    speech_test::take();
  }

  void TearDown() override {
    close_window();
    speech_test::take();
    home.reset();
    if (saved_tmpdir)
      setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  Mywin* start(long long autosave_seconds = 30) {
    close_window();
    win = new Mywin(nullptr, "Velmora, by Orrinwick.", autosave_seconds);
    // At once, where the program waits for the window's first activation.
    win->start_documents();
    pump_events();
    speech_test::take();
    return win;
  }

  void close_window() {
    if (!win) return;
    win->autotimer.Stop();
    win->Destroy();
    win = nullptr;
    pump_events();
  }

  // The id of the item with this label (access keys and accelerator left
  // out) in the menu with this title.
  int item_id(const wxString& menu, const wxString& label) {
    const int id = win->GetMenuBar()->FindMenuItem(menu, label);
    EXPECT_NE(id, wxNOT_FOUND) << menu.utf8_string() << " / " << label.utf8_string();
    return id;
  }

  // Chooses a menu item as the user would (check items turn over first).
  void choose(const wxString& menu, const wxString& label) {
    win->ProcessCommand(item_id(menu, label));
    pump_events();
  }

  std::vector<std::u32string> spoken() {
    std::vector<std::u32string> out;
    for (auto& u : speech_test::take()) out.push_back(u.text);
    return out;
  }

  // What was spoken, with each announcement's interrupt flag.
  std::vector<speech_test::utterance> said() { return speech_test::take(); }

  std::vector<std::u32string> tab_labels() {
    std::vector<std::u32string> out;
    for (size_t i = 0; i < win->notebook()->GetPageCount(); ++i)
      out.push_back(wxsupport::from_wx(win->notebook()->GetPageText(i)));
    return out;
  }

  std::u32string title() { return wxsupport::from_wx(win->GetTitle()); }
  static std::u32string text_of(wxTextCtrl* c) { return wxsupport::from_wx(c->GetValue()); }

  std::optional<std::string> saved_tmpdir;
  std::unique_ptr<temp_dir> home;
  Mywin* win = nullptr;
};

}  // namespace velmora::test

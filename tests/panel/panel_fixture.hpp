// Shared fixture of the panel's GUI tests: a small frame that stands in for
// the main window, a panel opened in its notebook, what was spoken, and
// answers for modal dialogs found by their control names.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "gui/gui_env.hpp"
#include "gui/message_answer.hpp"
#include "panel/document_panel.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/speech_test.hpp"

namespace velmora::test {

class test_frame : public wxFrame, public panel_host {
 public:
  test_frame() : wxFrame(nullptr, wxID_ANY, "Velmora panel test", wxDefaultPosition, wxSize(800, 600)) {
    book = new wxNotebook(this, wxID_ANY);
  }
  wxNotebook* notebook() override { return book; }
  const ReaderOptions& reader_options() const override { return options; }
  std::u32string next_untitled_name() override { return U"Untitled " + to_u32(++counter); }
  void update_frame_title() override { ++title_updates; }
  bool launch_link(const wxString& url) override { return launcher(url); }

  wxNotebook* book;
  ReaderOptions options;
  int counter = 0;
  int title_updates = 0;
  std::function<bool(const wxString&)> launcher;
};

using velmora::testing::answer;

template <class W = wxWindow>
W* child(wxWindow* dialog, const wxString& name) {
  W* w = dynamic_cast<W*>(wxWindow::FindWindowByName(name, dialog));
  EXPECT_NE(w, nullptr) << "no control named " << name.utf8_string();
  return w;
}

// The name a screen reader reads for a control: that of the widget that
// takes the focus (for a data view, its tree view).
inline std::string accessible_name(wxWindow* w) {
  auto* view = dynamic_cast<wxDataViewCtrl*>(w);
  GtkWidget* input = view ? view->GtkGetTreeView() : w->GetConnectWidget();
  const char* name = atk_object_get_name(gtk_widget_get_accessible(input));
  return name ? name : "";
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new test_frame;
    // No test ever starts the desktop's browser.
    frame->launcher = [this](const wxString& url) {
      launched.push_back(url);
      return launch_works;
    };
    frame->Show();
    speech_test::record(true);
    speech_test::take();
  }
  void TearDown() override {
    frame->Destroy();
    pump_events();
    speech_test::take();
  }

  DocumentPanel* open(std::u32string_view content) {
    auto* p = new DocumentPanel(*frame, std::nullopt, std::nullopt, content);
    frame->book->AddPage(p, wxsupport::to_wx(p->display_name()), true);
    frame->SendSizeEvent();
    pump_events();
    return p;
  }

  // The texts spoken since the last call.
  std::vector<std::u32string> spoken() {
    std::vector<std::u32string> out;
    for (auto& u : speech_test::take()) out.push_back(u.text);
    return out;
  }

  static std::u32string text_of(wxTextCtrl* c) { return wxsupport::from_wx(c->GetValue()); }
  static long caret(wxTextCtrl* c) { return c->GetInsertionPoint(); }

  test_frame* frame = nullptr;
  std::vector<wxString> launched;
  bool launch_works = true;
};

}  // namespace velmora::test

// The statistics dialog under Xvfb: its title, its named read-only field
// holding the report, the focus on that field, and the Close button.
#include "app/statistics_dialog.hpp"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "gui/gui_env.hpp"

namespace velmora {
namespace {

// Stands in for the user at the statistics dialog: wxTEST_DIALOG calls OnInvoked when the dialog
// goes modal, and fails the test if none does.
class inspect_statistics : public wxExpectModalBase<wxDialog, inspect_statistics> {
 protected:
  int OnInvoked(wxDialog* dialog) const override {
    EXPECT_EQ(dialog->GetTitle(), "Document statistics");
    auto* text = dynamic_cast<wxTextCtrl*>(
        wxWindow::FindWindowByName("Document statistics. Read only multiline text.", dialog));
    EXPECT_NE(text, nullptr);
    if (text) {
      // From "# Heading\n\n😀\n": 9 + 3 newlines + 1 emoji gives 13 characters; dropping the space
      // and the three newlines leaves 9; three newlines make 4 lines; only "Heading" is a word.
      EXPECT_EQ(text->GetValue().utf8_string(),
                "Word count: 1\nCharacter count including spaces: 13\n"
                "Character count excluding spaces: 9\nLine count: 4");
      EXPECT_FALSE(text->IsEditable());
      EXPECT_EQ(wxWindow::FindFocus(), text);
    }
    auto* close = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK));
    EXPECT_NE(close, nullptr);
    if (close) {
      EXPECT_EQ(close->GetLabel(), "Close");
    }
    // Ends the modal loop as the Close button would.
    return wxID_OK;
  }
};

TEST(statistics_dialog, shows_the_report_in_a_named_read_only_field) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Velmora statistics test");
  frame->Show();
  wxTEST_DIALOG(show_statistics_dialog(frame, U"# Heading\n\n😀\n"), inspect_statistics());
  // Destroy only schedules deletion, so events are pumped to remove the frame before the next
  // test.
  frame->Destroy();
  test::pump_events();
}

}  // namespace
}  // namespace velmora

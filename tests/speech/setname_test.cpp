// setname on real wx controls: window name, tooltip, and the accessible name
// that a Linux screen reader reads from the accessibility tree.
#include "speech/setname.hpp"

#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <string>

#include "gui/atspi_tree.hpp"

namespace {

// Starts wx once for the whole test program: it installs an app, runs wxEntryStart and sends every
// wx assertion to a test failure at the asserting file and line.
class wx_environment : public ::testing::Environment {
 public:
  void SetUp() override {
    wxApp::SetInstance(new wxApp());
    int argc = 1;
    // wxEntryStart takes a writable, null-terminated argv, so the name is held in a local char
    // array.
    char name[] = "setname_test";
    char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv));
    wxTheApp->CallOnInit();
    wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                          const wxString& msg) {
      ADD_FAILURE_AT(file.utf8_str(), line) << cond.utf8_str() << " " << msg.utf8_str();
    });
  }
  void TearDown() override { wxEntryCleanup(); }
};
// Registering the environment during static initialisation makes gtest run its SetUp before the
// first test.
const auto* const env = ::testing::AddGlobalTestEnvironment(new wx_environment);

// Each test gets a new frame and panel. The controls made on the panel belong to it and go with
// the frame when TearDown calls Destroy.
class SetnameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "Setname test window");
    panel = new wxPanel(frame);
  }
  void TearDown() override { frame->Destroy(); }
  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
};

TEST_F(SetnameTest, SetsNameAndTooltipAndReturnsTheControl) {
  auto* editor =
      new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
  // setname returns its argument with the control's own type, which lets it be used inline, as in
  // the sizer->Add calls below.
  wxTextCtrl* same =
      velmora::setname(editor, "Markdown editor. Control E switches to reader mode.");
  EXPECT_EQ(same, editor);
  EXPECT_EQ(editor->GetName(), "Markdown editor. Control E switches to reader mode.");
  ASSERT_NE(editor->GetToolTip(), nullptr);
  EXPECT_EQ(editor->GetToolTipText(), "Markdown editor. Control E switches to reader mode.");
  // The text view itself carries the name, not the scrolled window around it.
  AtkObject* acc = gtk_widget_get_accessible(editor->GetConnectWidget());
  // This is the name a screen reader gets from the ATK object of the inner text widget.
  EXPECT_STREQ(atk_object_get_name(acc), "Markdown editor. Control E switches to reader mode.");
}

// A control whose tooltip cannot be set.
class no_tooltip_button : public wxButton {
 public:
  using wxButton::wxButton;

 protected:
  void DoSetToolTip(wxToolTip* tip) override {
    // Having taken ownership of the tooltip, the override deletes it before throwing.
    delete tip;
    throw std::runtime_error("no tooltips here");
  }
};

// setname absorbs the tooltip failure: the name set on the button stays, and the button is still
// returned.
TEST_F(SetnameTest, AFailingTooltipKeepsTheName) {
  auto* button = new no_tooltip_button(panel, wxID_ANY, "Go");
  EXPECT_EQ(velmora::setname(button, "Start the check"), button);
  EXPECT_EQ(button->GetName(), "Start the check");
}

TEST_F(SetnameTest, TheNameReachesTheAccessibilityTree) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* editor =
      new wxTextCtrl(panel, wxID_ANY, "# Title", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
  auto* button = new wxButton(panel, wxID_ANY, "OK");
  sizer->Add(velmora::setname(editor, "Markdown editor"), 1, wxEXPAND);
  sizer->Add(velmora::setname(button, "Confirm the table size"));
  panel->SetSizer(sizer);
  // The frame is shown so that its controls are realised and appear in the accessibility tree.
  frame->Show();
  const auto tree = velmora::test::accessibility_tree(VELMORA_ATSPI_SCRIPT);
  // Each tree line holds the role, a tab, the accessible name and another tab, so these matches
  // check the role and the exact name together.
  EXPECT_THAT(tree, ::testing::HasSubstr("text\tMarkdown editor\t"));
  EXPECT_THAT(tree, ::testing::HasSubstr("push button\tConfirm the table size\t"));
}

}  // namespace

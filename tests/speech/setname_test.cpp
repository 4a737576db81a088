// setname on real wx controls: window name, tooltip, and the accessible name
// that a Linux screen reader reads from the accessibility tree.
#include "speech/setname.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <chrono>
#include <string>

extern char** environ;

namespace {

class wx_environment : public ::testing::Environment {
 public:
  void SetUp() override {
    wxApp::SetInstance(new wxApp());
    int argc = 1;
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
const auto* const env = ::testing::AddGlobalTestEnvironment(new wx_environment);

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
  wxTextCtrl* same =
      velmora::setname(editor, "Markdown editor. Control E switches to reader mode.");
  EXPECT_EQ(same, editor);
  EXPECT_EQ(editor->GetName(), "Markdown editor. Control E switches to reader mode.");
  ASSERT_NE(editor->GetToolTip(), nullptr);
  EXPECT_EQ(editor->GetToolTipText(), "Markdown editor. Control E switches to reader mode.");
  // The text view itself carries the name, not the scrolled window around it.
  AtkObject* acc = gtk_widget_get_accessible(editor->GetConnectWidget());
  EXPECT_STREQ(atk_object_get_name(acc), "Markdown editor. Control E switches to reader mode.");
}

// A control whose tooltip cannot be set.
class no_tooltip_button : public wxButton {
 public:
  using wxButton::wxButton;

 protected:
  void DoSetToolTip(wxToolTip* tip) override {
    delete tip;
    throw std::runtime_error("no tooltips here");
  }
};

TEST_F(SetnameTest, AFailingTooltipKeepsTheName) {
  auto* button = new no_tooltip_button(panel, wxID_ANY, "Go");
  EXPECT_EQ(velmora::setname(button, "Start the check"), button);
  EXPECT_EQ(button->GetName(), "Start the check");
}

// Runs the accessibility-tree reader while this process answers its queries.
std::string accessibility_tree() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string script = VELMORA_ATSPI_SCRIPT, pid = std::to_string(getpid());
  char python[] = "/usr/bin/python3";
  char* argv[] = {python, script.data(), pid.data(), nullptr};
  pid_t child;
  const int rc = posix_spawn(&child, python, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return {};
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool open = true;
  while (open && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, 10) > 0) {
      char buf[4096];
      const auto n = read(out[0], buf, sizeof buf);
      if (n <= 0)
        open = false;
      else
        text.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(out[0]);
  if (open) kill(child, SIGKILL);
  int status;
  waitpid(child, &status, 0);
  return text;
}

TEST_F(SetnameTest, TheNameReachesTheAccessibilityTree) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* editor =
      new wxTextCtrl(panel, wxID_ANY, "# Title", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
  auto* button = new wxButton(panel, wxID_ANY, "OK");
  sizer->Add(velmora::setname(editor, "Markdown editor"), 1, wxEXPAND);
  sizer->Add(velmora::setname(button, "Confirm the table size"));
  panel->SetSizer(sizer);
  frame->Show();
  const auto tree = accessibility_tree();
  EXPECT_THAT(tree, ::testing::HasSubstr("text\tMarkdown editor\t"));
  EXPECT_THAT(tree, ::testing::HasSubstr("push button\tConfirm the table size\t"));
}

}  // namespace

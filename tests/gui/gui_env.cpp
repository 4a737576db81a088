// The GUI test environment and main(): starts wx once for the whole binary.
#include "gui/gui_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/modalhook.h>

namespace velmora::test {
namespace {

// Last in the hook chain: a dialog that reaches it was not expected by the
// test. Fail and cancel it rather than block the run.
class cancel_unexpected : public wxModalDialogHook {
 protected:
  // Returning anything other than wxID_NONE keeps wx from showing the dialog and makes that value
  // its result, so the test does not block.
  int Enter(wxDialog* dialog) override {
    ADD_FAILURE() << "unexpected modal dialog: " << dialog->GetTitle().utf8_string();
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

class test_app : public wxApp {
 public:
  // No window is created; returning true is all CallOnInit needs.
  bool OnInit() override { return true; }
};

class wx_environment : public ::testing::Environment {
 public:
  wx_environment(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // The environment variables are set before wxEntryStart, so wx and all later code see the
  // temporary home and not the user's.
  void SetUp() override {
    // The process never writes to the real home folder.
    home_ = std::make_unique<temp_dir>();
    setenv("HOME", home_->path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
    wxApp::SetInstance(new test_app);
    ASSERT_TRUE(wxEntryStart(argc_, argv_)) << "no display: run under xvfb-run";
    ASSERT_TRUE(wxTheApp->CallOnInit());
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
      ADD_FAILURE() << "wx assert at " << file.utf8_string() << ":" << line << " in "
                    << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
    });
    hook_.Register();
  }

  // Steps run in reverse of SetUp. Pending events are drained while wx still exists, and the
  // folder is removed only after wx has shut down.
  void TearDown() override {
    hook_.Unregister();
    pump_events();
    wxEntryCleanup();
    home_.reset();
  }

 private:
  int argc_;
  char** argv_;
  cancel_unexpected hook_;
  std::unique_ptr<temp_dir> home_;
};

}  // namespace

bool send_key(wxWindow* target, int key_code, unsigned mods, int unicode) {
  wxKeyEvent e(wxEVT_KEY_DOWN);
  e.m_keyCode = key_code;
  // By default, printable codes below WXK_START carry themselves as the character ('a', 97, gives
  // 97); others, such as WXK_RETURN (13), give WXK_NONE.
  if (unicode < 0) unicode = key_code >= 32 && key_code < WXK_START ? key_code : int{WXK_NONE};
  e.m_uniChar = static_cast<wxChar>(unicode);
  e.m_controlDown = (mods & ctrl) != 0;
  e.m_shiftDown = (mods & shift) != 0;
  e.m_altDown = (mods & alt) != 0;
  e.SetEventObject(target);
  return target->GetEventHandler()->ProcessEvent(e);
}

// Does nothing when no wx application exists.
void pump_events() {
  if (wxTheApp) {
    wxTheApp->ProcessPendingEvents();
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
  }
}

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the created folder's name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps the destructor from throwing; failures to remove are ignored.
temp_dir::~temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace velmora::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new velmora::test::wx_environment(argc, argv));
  return RUN_ALL_TESTS();
}

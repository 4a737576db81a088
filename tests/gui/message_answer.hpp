// Answers modal dialogs in GUI tests: any dialog through a function, or a
// message box after checking its text and caption.
#pragma once

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <functional>
#include <utility>

namespace velmora::testing {

// Answers one modal dialog with whatever the function does and returns.
class answer : public wxExpectModalBase<wxDialog, answer> {
 public:
  explicit answer(std::function<int(wxDialog*)> fn) : fn_(std::move(fn)) {}

 protected:
  int OnInvoked(wxDialog* dialog) const override { return fn_(dialog); }

 private:
  std::function<int(wxDialog*)> fn_;
};

class message_answer : public wxExpectModalBase<wxMessageDialog, message_answer> {
 public:
  message_answer(wxString message, wxString caption, int result = wxID_OK)
      : message_(std::move(message)), caption_(std::move(caption)), result_(result) {}

 protected:
  int OnInvoked(wxMessageDialog* dialog) const override {
    EXPECT_EQ(dialog->GetMessage().utf8_string(), message_.utf8_string());
    EXPECT_EQ(dialog->GetTitle().utf8_string(), caption_.utf8_string());
    return result_;
  }

 private:
  wxString message_, caption_;
  int result_;
};

}  // namespace velmora::testing

// Harness for in-process GUI tests: a wx application started once for the
// test binary (under Xvfb), wx asserts turned into test failures, any modal
// dialog that no wxTEST_DIALOG expects cancelled instead of waiting forever,
// key events as the controls receive them, and a fresh temporary folder.
#pragma once

#include <filesystem>

#include <wx/event.h>
#include <wx/window.h>

namespace velmora::test {

enum modifiers : unsigned { none = 0, ctrl = 1, shift = 2, alt = 4 };

// Sends one wxEVT_KEY_DOWN to the window's handler; `unicode` is what
// GetUnicodeKey reports (WXK_NONE for keys without a character). Returns
// whether a handler took the key (false when it was passed on).
bool send_key(wxWindow* target, int key_code, unsigned mods = none, int unicode = -1);

// Runs pending events (CallAfter, layout) without waiting.
void pump_events();

// A fresh folder, removed with everything in it when the object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::test

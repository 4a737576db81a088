#include "app/toolkit_assertions.hpp"

#include <iostream>
#include <string>

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include "app/mywin.hpp"

namespace velmora {
namespace {

Mywin* main_window() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* win = dynamic_cast<Mywin*>(w); win && !win->IsBeingDeleted()) return win;
  return nullptr;
}

void write_entry(const std::string& entry) {
  if (Mywin* win = main_window())
    win->log_error("toolkit assertion", std::string_view(entry));
  else
    std::cerr << "velmora: toolkit assertion: " << entry << std::endl;
}

}  // namespace

void log_toolkit_assertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                           const wxString& message) {
  // Whatever writing the entry might assert in turn is not reported again.
  thread_local bool reporting = false;
  if (reporting) return;
  reporting = true;
  try {
    std::string entry = file.utf8_string() + ":" + std::to_string(line) + " in " + function.utf8_string() + ": " +
                        condition.utf8_string();
    if (!message.empty()) entry += ": " + message.utf8_string();
    // The window and its log belong to the GUI thread.
    if (wxThread::IsMain())
      write_entry(entry);
    else if (wxTheApp)
      wxTheApp->CallAfter([entry] { write_entry(entry); });
    else
      std::cerr << "velmora: toolkit assertion: " << entry << std::endl;
  } catch (...) {
    // Nothing may escape into the toolkit's code that asserted.
  }
  reporting = false;
}

}  // namespace velmora

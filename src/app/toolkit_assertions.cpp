/*
 * Routes the toolkit's assertions and log records into the main window's error log instead of
 * dialog boxes. log_toolkit_assertion and toolkit_log::DoLogRecord each build one text entry and
 * pass it to report. On the GUI thread, report writes the entry at once. From another thread it
 * queues the write with CallAfter, and with no application object it goes to the standard error
 * stream. write_entry sends it to the first live Mywin among the top-level windows. A thread-local
 * flag drops any entry raised while one is already being reported.
 */
#include "app/toolkit_assertions.hpp"

#include <iostream>
#include <string>

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include "app/mywin.hpp"

namespace velmora {
namespace {

// Windows that are being deleted are skipped, so during shut-down an entry goes to the error
// stream rather than to a window that is being torn down.
Mywin* main_window() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* win = dynamic_cast<Mywin*>(w); win && !win->IsBeingDeleted()) return win;
  return nullptr;
}

void write_entry(const std::string& context, const std::string& entry) noexcept {
  try {
    if (Mywin* win = main_window())
      win->log_error(context, std::string_view(entry));
    else
      std::cerr << "velmora: " << context << ": " << entry << std::endl;
  } catch (...) {
  }
}

// The window and its log belong to the GUI thread: from another thread the
// entry is handed to it.
void report(const std::string& context, const std::string& entry) {
  // Whatever writing the entry might report in turn is not reported again.
  thread_local bool reporting = false;
  if (reporting) return;
  reporting = true;
  try {
    if (wxThread::IsMain())
      write_entry(context, entry);
    else if (wxTheApp)
      wxTheApp->CallAfter([context, entry] { write_entry(context, entry); });
    else
      std::cerr << "velmora: " << context << ": " << entry << std::endl;
  } catch (...) {
    // Nothing may escape into the toolkit's code that asserted or logged.
  }
  // Every exception is caught above, so this line always runs and the flag never stays set.
  reporting = false;
}

const char* level_context(wxLogLevel level) {
  switch (level) {
    case wxLOG_Error: return "toolkit error";
    case wxLOG_Warning: return "toolkit warning";
    case wxLOG_Status: return "toolkit status";
    case wxLOG_Info: return "toolkit info";
    default: return "toolkit message";
  }
}

}  // namespace

void log_toolkit_assertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                           const wxString& message) {
  try {
    std::string entry = file.utf8_string() + ":" + std::to_string(line) + " in " + function.utf8_string() + ": " +
                        condition.utf8_string();
    if (!message.empty()) entry += ": " + message.utf8_string();
    report("toolkit assertion", entry);
  } catch (...) {
  }
}

void toolkit_log::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) {
  // Debug and trace records go to the base class's default handling and never reach the error log.
  if (level == wxLOG_Debug || level == wxLOG_Trace) {
    wxLog::DoLogRecord(level, message, info);
    return;
  }
  try {
    report(level_context(level), message.utf8_string());
  } catch (...) {
  }
}

// SetActiveTarget returns the previous target, which is deleted here; the new one is kept by the
// toolkit.
void install_toolkit_log() { delete wxLog::SetActiveTarget(new toolkit_log); }

}  // namespace velmora

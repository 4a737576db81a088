// The toolkit checks its own rules with assertions and reports its own
// failures through its log (a launcher that found no browser, a file it
// could not read). Its own handlers show boxes: the assertion box's Stop
// button ends the program, and with it every tab's unsaved text, and a log
// box takes the focus from the tab and swallows the user's next keys. A user
// of this program can do nothing with either. Here both go to the error log
// and the program goes on; the program's own message boxes are not touched.
#pragma once

#include <wx/log.h>
#include <wx/string.h>

namespace velmora {

// For wxSetAssertHandler. One entry in the main window's error log under the
// context "toolkit assertion": where it failed (file, line, function), the
// condition and the toolkit's message. While no main window exists (start-up,
// shut-down) the entry goes to the standard error stream. Shows nothing.
void log_toolkit_assertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                           const wxString& message);

// The toolkit's log target. Errors, warnings, messages and the status and
// verbose levels are one entry each in the main window's error log under the
// context "toolkit error", "toolkit warning", "toolkit message", "toolkit
// status" or "toolkit info", with the toolkit's text (a system error's number
// and text included); without a main window they go to the standard error
// stream. Debug and trace output goes where the toolkit sends it by default.
// A message logged off the GUI thread is written by the GUI thread. Shows
// nothing, and never throws into the toolkit's code that logged.
class toolkit_log : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;
};

// Makes a toolkit_log the toolkit's log target, in place of the one that
// shows boxes; the toolkit owns it and deletes it when it ends. Called once
// the toolkit has started.
void install_toolkit_log();

}  // namespace velmora

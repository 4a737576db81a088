// The toolkit checks its own rules with assertions. Its own handler shows a
// box whose Stop button ends the program, and with it every tab's unsaved
// text; a user of this program can do nothing with such a box. Here a
// failed check is written to the error log and the program goes on.
#pragma once

#include <wx/string.h>

namespace velmora {

// For wxSetAssertHandler. One entry in the main window's error log under the
// context "toolkit assertion": where it failed (file, line, function), the
// condition and the toolkit's message. While no main window exists (start-up,
// shut-down) the entry goes to the standard error stream. Shows nothing.
void log_toolkit_assertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                           const wxString& message);

}  // namespace velmora

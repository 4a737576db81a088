// The GUI application: names the program, builds the main window, hands it
// the command-line targets once the event loop runs, and keeps the program
// going when an event handler fails.
#pragma once

#include <string>

#include "app/command_line.hpp"

namespace velmora {

// Runs the program until its main window is destroyed. Returns the process
// status: 0 after a normal end, 1 when start-up fails (no display, a main
// window that cannot be built), with a report on the standard error stream.
int run_program(const command_line& cmd, const std::string& program_name);

}  // namespace velmora

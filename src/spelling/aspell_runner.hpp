// One short run of an outside program such as Aspell: the argument list goes
// to the child without a shell, standard input is written while standard
// output and standard error are read (so a large input never deadlocks on a
// full pipe), and a deadline kills and reaps a child that overstays. The
// pipes are never inherited by another child started at the same time.
//
// Runs on any thread; touches no window.
#pragma once

#include <chrono>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::spelling {

// A run that could not be completed: the program did not start, the deadline
// passed, or its output was not valid UTF-8. The text says which, for the user.
class aspell_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A run given up because its owner asked it to stop (its tab or the window
// closed); the child is killed and reaped before this is thrown.
class aspell_stopped : public aspell_error {
 public:
  aspell_stopped() : aspell_error("Aspell was stopped.") {}
};

// The program and its arguments, each element one argument, in UTF-8.
using command_line = std::vector<std::string>;

struct run_output {
  // The exit status; a child ended by a signal counts as 128 plus the signal.
  int exit_status = 0;
  std::u32string out;
  std::u32string err;
};

// Runs `argv` with `input` on its standard input and returns what it wrote,
// strictly decoded from UTF-8. The child inherits the environment and the
// working folder, except that it is given LC_ALL=C.UTF-8 when the inherited
// locale is not a UTF-8 one (Aspell takes its text encoding from the locale).
// Throws aspell_error when the run cannot be completed, aspell_stopped once
// `stop` is requested (before the child starts or while it runs).
run_output run_program(const command_line& argv, std::string_view input, std::chrono::milliseconds timeout,
                       std::stop_token stop = {});

// Whether a child that inherits this environment reads and writes UTF-8:
// the first non-empty of LC_ALL, LC_CTYPE and LANG names a UTF-8 codeset.
bool inherited_locale_is_utf8();

// Cuts program output into lines at LF, CR, CR LF, VT, FF, the characters
// 1C to 1E, U+0085, U+2028 and U+2029, dropping the separators. No empty
// line follows a break at the very end.
std::vector<std::u32string> output_lines(std::u32string_view text);

}  // namespace velmora::spelling

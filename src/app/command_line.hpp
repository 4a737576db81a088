// The program's command line: the targets to open and the autosave period.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora {

struct command_line {
  // File names or addresses, as given (UTF-8 as the shell passed them).
  std::vector<std::string> targets;
  // May be negative; the window takes that as 0. Values beyond the range
  // of the type are held at its end.
  long long autosave_seconds = 30;
};

// The parse ended the run: after the help text (status 0) or on a malformed
// command line (status 2), with the text already written.
class command_line_exit : public std::exception {
 public:
  explicit command_line_exit(int status) : status(status) {}
  const char* what() const noexcept override { return "command line handled"; }
  int status;
};

// `args` are the arguments after the program name. The help text goes to
// `out`; a usage line and an error line go to `err`.
command_line parse_arguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora

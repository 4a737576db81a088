// The command line on any arguments: it ends with status 0 (help) or 2
// (malformed), or gives targets that are arguments exactly as written, in
// their order, with every argument after "--" among them.
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "fuzz_check.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments are the pieces between NUL bytes, as a process receives them.
  std::vector<std::string> args;
  std::string current;
  for (std::size_t k = 0; k < size; ++k) {
    if (data[k] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[k]);
    }
  }
  if (size > 0) args.push_back(current);

  std::ostringstream out, err;
  command_line cmd;
  try {
    cmd = parse_arguments(args, out, err);
  } catch (const command_line_exit& e) {
    FUZZ_CHECK(e.status == 0 || e.status == 2);
    FUZZ_CHECK(e.status == 0 ? !out.str().empty() : err.str().find("velmora: error: ") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK(out.str().empty() && err.str().empty());
  // Each target is the next argument that equals it.
  std::size_t next = 0;
  for (const std::string& target : cmd.targets) {
    while (next < args.size() && args[next] != target) ++next;
    FUZZ_CHECK(next < args.size());
    ++next;
  }
  std::size_t after_marker = 0;
  bool marker = false;
  for (const std::string& a : args) {
    if (marker) ++after_marker;
    if (a == "--" && !marker) marker = true;
  }
  FUZZ_CHECK(cmd.targets.size() >= after_marker);
  if (marker)
    for (std::size_t k = 0; k < after_marker; ++k)
      FUZZ_CHECK(cmd.targets[cmd.targets.size() - after_marker + k] == args[args.size() - after_marker + k]);
  return 0;
}

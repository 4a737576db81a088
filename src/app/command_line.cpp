// The command line through CLI11, with the autosave value read as a plain
// signed decimal (CLI11 alone would take 077 as octal and 0x10 as hex).
#include "app/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include <CLI/CLI.hpp>

namespace velmora {
namespace {

constexpr const char* PROGRAM = "velmora";

std::optional<long long> decimal(const std::string& s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  unsigned long long magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  if (ec == std::errc::result_out_of_range || magnitude > max)
    return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  const auto value = static_cast<long long>(magnitude);
  return negative ? -value : value;
}

}  // namespace

command_line parse_arguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{"Accessible tabbed Markdown editor and reader.", PROGRAM};
  command_line result;
  std::string autosave;
  app.add_option("targets", result.targets, "Markdown filenames to open/create, or HTTP/HTTPS URLs to retrieve.");
  app.add_option("--autosave-seconds", autosave,
                 "Seconds between recovery-file and session autosaves; use 0 to disable. Default: 30.")
      ->type_name("INT")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check(CLI::Validator(
          [](const std::string& value) {
            return decimal(value) ? std::string() : "not an integer: " + value;
          },
          "INT"));

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    throw command_line_exit(0);
  } catch (const CLI::ParseError& e) {
    err << CLI::Formatter().make_usage(&app, PROGRAM) << PROGRAM << ": error: " << e.what() << '\n';
    throw command_line_exit(2);
  }
  if (!autosave.empty()) result.autosave_seconds = *decimal(autosave);
  return result;
}

}  // namespace velmora

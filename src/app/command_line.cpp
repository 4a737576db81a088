// The command line through CLI11, with the autosave value read as a plain
// signed decimal (CLI11 alone would take 077 as octal and 0x10 as hex), and
// every target kept exactly as written.
#include "app/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include <CLI/CLI.hpp>

namespace velmora {
namespace {

constexpr const char* PROGRAM = "velmora";
constexpr const char* AUTOSAVE = "--autosave-seconds";

// CLI11 reads an argument written "[a,b]" as a list for a vector option, so
// "[draft].md" would open "draft].md"... or nothing at all. An argument that
// begins with "[" (or with the escape byte itself) gets the escape byte in
// front while CLI11 reads the line, and loses it again afterwards. The byte
// changes nothing in how CLI11 sorts arguments into options and positionals,
// since neither kind of argument then begins with "-".
constexpr char KEEP = '\x01';

std::string escaped(std::string arg) {
  if (!arg.empty() && (arg.front() == '[' || arg.front() == KEEP)) arg.insert(arg.begin(), KEEP);
  return arg;
}

std::string unescaped(std::string arg) {
  if (!arg.empty() && arg.front() == KEEP) arg.erase(arg.begin());
  return arg;
}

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
  app.add_option(AUTOSAVE, autosave,
                 "Seconds between recovery-file and session autosaves; use 0 to disable. Default: 30.")
      ->type_name("INT")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check(CLI::Validator(
          [](const std::string& value) {
            return decimal(value) ? std::string() : "not an integer: " + unescaped(value);
          },
          "INT"));

  auto malformed = [&](const std::string& message) {
    err << CLI::Formatter().make_usage(&app, PROGRAM) << PROGRAM << ": error: " << message << '\n';
    return command_line_exit(2);
  };
  // CLI11 takes "--autosave-seconds=" with nothing after the sign as the
  // option alone and would read the next argument as its value.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == std::string(AUTOSAVE) + "=") throw malformed(std::string(AUTOSAVE) + ": an empty value is not an integer");
  }

  std::vector<std::string> reversed;
  reversed.reserve(args.size());
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(escaped(*it));
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    throw command_line_exit(0);
  } catch (const CLI::ParseError& e) {
    throw malformed(e.what());
  }
  for (std::string& target : result.targets) target = unescaped(std::move(target));
  if (!autosave.empty()) result.autosave_seconds = *decimal(autosave);
  return result;
}

}  // namespace velmora

// The command line: values, defaults, help and the malformed lines.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "app/command_line.hpp"

using namespace velmora;

namespace {

// Filled by run; status stays -1 when parse_arguments returns normally and takes the status of a
// command_line_exit otherwise, while out and err hold whatever the parser wrote to its two streams
// in either case.
struct outcome {
  int status = -1;  // -1: parsed
  command_line parsed;
  std::string out, err;
};

// Runs the parser with string streams in place of the real output and error streams, so each test
// can check both texts; the streams are read after the try block, so text written before an exit
// is kept.
outcome run(std::vector<std::string> args) {
  outcome o;
  std::ostringstream out, err;
  try {
    o.parsed = parse_arguments(args, out, err);
  } catch (const command_line_exit& e) {
    o.status = e.status;
  }
  o.out = out.str();
  o.err = err.str();
  return o;
}

}  // namespace

TEST(CommandLine, ValuesAndTargets) {
  struct row {
    std::vector<std::string> args;
    long long seconds;
    std::vector<std::string> targets;
  };
  // Each row gives the arguments, the autosave seconds expected and the targets expected; the
  // empty row shows the default of 30. A later option wins (4 then 5 gives 5), a leading zero
  // stays decimal (077 is 77), a value past long long's range saturates at its maximum, and after
  // "--" even option-like words become targets.
  const row rows[] = {
      {{}, 30, {}},
      {{"a.md", "https://example.org/b.md"}, 30, {"a.md", "https://example.org/b.md"}},
      {{"--autosave-seconds", "45"}, 45, {}},
      {{"--autosave-seconds=45"}, 45, {}},
      {{"--autosave-seconds", "0"}, 0, {}},
      {{"--autosave-seconds", "-5"}, -5, {}},
      {{"--autosave-seconds=+7"}, 7, {}},
      {{"--autosave-seconds", "077"}, 77, {}},
      {{"a", "--autosave-seconds", "3", "b"}, 3, {"a", "b"}},
      {{"--autosave-seconds", "4", "--autosave-seconds", "5"}, 5, {}},
      {{"--autosave-seconds", "99999999999999999999999"}, std::numeric_limits<long long>::max(), {}},
      {{"--", "-x.md", "a.md"}, 30, {"-x.md", "a.md"}},
      {{"a.md", "a.md"}, 30, {"a.md", "a.md"}},
      // Targets are plain text: no list syntax, no escape byte left behind.
      {{"[draft].md", "[abc]", "[a,b]", "[]", "[,]"}, 30, {"[draft].md", "[abc]", "[a,b]", "[]", "[,]"}},
      {{"--", "[a,b]", "[]", "--autosave-seconds="}, 30, {"[a,b]", "[]", "--autosave-seconds="}},
      {{"\x01[a]", "\x01", "a,b", "[a", "a]"}, 30, {"\x01[a]", "\x01", "a,b", "[a", "a]"}},
      {{"[x]", "--autosave-seconds", "6", "[y]"}, 6, {"[x]", "[y]"}},
  };
  for (const row& r : rows) {
    const outcome o = run(r.args);
    // ASSERT stops at the first row that exits instead of parsing, and prints the error text so
    // the reason shows.
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_EQ(o.parsed.autosave_seconds, r.seconds);
    EXPECT_EQ(o.parsed.targets, r.targets);
    // A successful parse writes nothing to either stream.
    EXPECT_EQ(o.out + o.err, "");
  }
}

TEST(CommandLine, MalformedLinesEndWithStatusTwo) {
  // Each line is rejected: non-numeric, fractional, hexadecimal, empty or missing values, unknown
  // or shortened options, and an empty "--autosave-seconds=" even when a number follows as the
  // next word.
  const std::vector<std::vector<std::string>> lines = {
      {"--autosave-seconds", "abc"}, {"--autosave-seconds", "1.5"}, {"--autosave-seconds"},
      {"--autosave-seconds", "0x10"}, {"--autosave-seconds", ""},   {"--bogus"},
      {"a.md", "--autosave"},
      {"--autosave-seconds=", "5"}, {"--autosave-seconds="}, {"--autosave-seconds", "[5]"},
  };
  for (const auto& args : lines) {
    const outcome o = run(args);
    EXPECT_EQ(o.status, 2) << args.front();
    EXPECT_EQ(o.out, "");
    // The usage line comes first on the error stream and an error line follows somewhere after it.
    EXPECT_TRUE(o.err.starts_with("Usage: velmora")) << o.err;
    EXPECT_NE(o.err.find("velmora: error: "), std::string::npos) << o.err;
  }
}

TEST(CommandLine, HelpEndsWithStatusZero) {
  for (const char* flag : {"--help", "-h"}) {
    // Help is honoured even after a target, ends with status 0 and writes only to the output
    // stream.
    const outcome o = run({"a.md", flag});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    for (const char* text : {"Accessible tabbed Markdown editor and reader.", "Usage: velmora [OPTIONS]",
                             "Markdown filenames to open/create, or HTTP/HTTPS URLs to retrieve.",
                             "Seconds between recovery-file and session autosaves; use 0 to disable. Default: 30.",
                             "--autosave-seconds"})
      EXPECT_NE(o.out.find(text), std::string::npos) << text;
  }
}

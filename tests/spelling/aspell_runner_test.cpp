// The runner over real child processes: exact command lines, big inputs,
// deadlines, bad output, the locale, and pipes kept from other children.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <csignal>
#include <thread>

#include "spelling/aspell_exchanges.hpp"
#include "spelling/aspell_fixture.hpp"
#include "spelling/aspell_runner.hpp"
#include "support/u.hpp"

namespace velmora::spelling {
namespace {

using namespace std::chrono_literals;
using testing::read_bytes;
using testing::temp_folder;
using testing::write_bytes;
using testing::U;

// Arguments reach the program as separate argv entries with no shell in between, including spaces,
// an empty string and non-ASCII bytes. Standard output and error are captured separately, and a
// non-zero exit is returned, not thrown.
TEST(AspellRunner, PassesEachArgumentUnchangedAndWritesStandardInput) {
  temp_folder t;
  testing::write_fake_aspell(t / "aspell", t.path(), "printf 'out\\n'; printf 'err' >&2; exit 3");
  const command_line cmd{(t / "aspell").string(), "with space", "$(touch pwned); x", "--lang=é", ""};
  const run_output r = run_program(cmd, "word\nnaïve\n", 10s);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, U"out\n");
  EXPECT_EQ(r.err, U"err");
  // The trailing empty line is the empty final argument, kept as its own entry.
  EXPECT_EQ(read_bytes(t / "args"), "with space\n$(touch pwned); x\n--lang=é\n\n");
  EXPECT_EQ(read_bytes(t / "stdin"), "word\nnaïve\n");
  // Had a shell expanded the argument, this file would appear in the working folder.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(AspellRunner, LargeInputAndOutputOnBothStreamsDoNotDeadlock) {
  temp_folder t;
  // The child writes as much to both outputs as it reads, before it has
  // read everything: every pipe fills up unless all three are served at once.
  write_bytes(t / "echo.sh", "#!/bin/sh\ntee /dev/stderr\n");
  std::filesystem::permissions(t / "echo.sh", std::filesystem::perms::owner_all);
  std::string input;
  while (input.size() < 3'000'000) input += "abcdefghij\n";
  const run_output r = run_program({(t / "echo.sh").string()}, input, 60s);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.size(), input.size());
  EXPECT_EQ(r.err.size(), input.size());
}

// exec makes the sleeping process keep the shell's id, so the recorded id is the process that the
// deadline must kill.
TEST(AspellRunner, DeadlineKillsAndReapsTheChild) {
  temp_folder t;
  testing::write_fake_aspell(t / "aspell", t.path(), "echo $$ > '" + (t / "pid").string() + "'; exec sleep 60");
  const auto began = std::chrono::steady_clock::now();
  EXPECT_THROW(run_program({(t / "aspell").string()}, "x\n", 500ms), aspell_error);
  // Returns long before the child's 60-second sleep would end.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  const pid_t pid = std::stoi(read_bytes(t / "pid"));
  // Reaped, not a zombie: the process id is gone.
  EXPECT_EQ(kill(pid, 0), -1);
  // ESRCH means no such process; an unreaped zombie would still answer kill(pid, 0).
  EXPECT_EQ(errno, ESRCH);
}

TEST(AspellRunner, FailuresAreErrors) {
  temp_folder t;
  EXPECT_THROW(run_program({(t / "missing").string()}, "", 5s), aspell_error);
  EXPECT_THROW(run_program({}, "", 5s), aspell_error);
  // Output in a legacy encoding is refused, never mangled into words.
  testing::write_fake_aspell(t / "aspell", t.path(), "printf 'caf\\351\\n'");
  try {
    run_program({(t / "aspell").string()}, "", 5s);
    FAIL() << "no error";
  } catch (const aspell_error& e) {
    EXPECT_STREQ(e.what(), "Aspell's output is not valid UTF-8 text.");
  }
  // Ended by a signal: a non-zero status.
  testing::write_fake_aspell(t / "aspell", t.path(), "kill -TERM $$");
  // A child ended by a signal reports 128 plus the signal number, as a shell does, instead of a
  // normal exit code.
  EXPECT_EQ(run_program({(t / "aspell").string()}, "", 5s).exit_status, 128 + SIGTERM);
}

TEST(AspellRunner, ChildGetsAUtf8LocaleOnlyWhenItsOwnIsNot) {
  temp_folder t;
  testing::write_fake_aspell(t / "aspell", t.path(), "printf '%s' \"${LC_ALL-unset}\"");
  const command_line cmd{(t / "aspell").string()};
  {
    testing::scoped_env all("LC_ALL", "C"), lang("LANG", "en_GB.UTF-8");
    // LC_ALL overrides LANG, so a UTF-8 LANG does not help, and the child is given LC_ALL=C.UTF-8.
    EXPECT_FALSE(inherited_locale_is_utf8());
    EXPECT_EQ(run_program(cmd, "", 5s).out, U"C.UTF-8");
  }
  {
    testing::scoped_env all("LC_ALL", std::nullopt), ctype("LC_CTYPE", std::nullopt), lang("LANG", "de_DE.utf8");
    EXPECT_TRUE(inherited_locale_is_utf8());
    // A lower-case "utf8" in LANG counts as UTF-8, so the child's environment is left alone.
    EXPECT_EQ(run_program(cmd, "", 5s).out, U"unset");
  }
  {
    testing::scoped_env all("LC_ALL", std::nullopt), ctype("LC_CTYPE", std::nullopt), lang("LANG", std::nullopt);
    // With no locale variables at all, the child still gets C.UTF-8.
    EXPECT_EQ(run_program(cmd, "", 5s).out, U"C.UTF-8");
  }
}

TEST(AspellRunner, PipesAreNotInheritedByAChildStartedAtTheSameTime) {
  temp_folder t;
  // Slow children started while quick ones run: had one of them inherited
  // a quick child's pipe, that quick run would wait until the slow child
  // ended (which the test does only after every quick run has returned).
  write_bytes(t / "slow.sh", "#!/bin/sh\necho $$ >> '" + (t / "pids").string() + "'\nexec sleep 120\n");
  write_bytes(t / "quick.sh", "#!/bin/sh\ncat\n");
  for (const char* f : {"slow.sh", "quick.sh"})
    std::filesystem::permissions(t / f, std::filesystem::perms::owner_all);
  // Stays 0 while the quick runs finish, showing that the slow runs are still blocked in their
  // children.
  std::atomic<int> slow_done{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < 4; ++i)
    slow.emplace_back([&] {
      try {
        run_program({(t / "slow.sh").string()}, "", 300s);
      } catch (const aspell_error&) {
      }
      ++slow_done;
    });
  std::vector<std::thread> quick;
  for (int i = 0; i < 4; ++i)
    quick.emplace_back([&] {
      for (int k = 0; k < 5; ++k) EXPECT_EQ(run_program({(t / "quick.sh").string()}, "x", 300s).out, U"x");
    });
  for (auto& th : quick) th.join();
  EXPECT_EQ(slow_done, 0);
  // Ends the slow children; their runs return with the signal's status.
  while (std::count(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(t / "pids")), {}, '\n') < 4)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream pids(t / "pids");
  // Killing the children lets each slow run return, through an exit status or a caught
  // aspell_error, so the threads can be joined.
  for (int pid; pids >> pid;) kill(pid, SIGKILL);
  for (auto& th : slow) th.join();
}

TEST(AspellRunner, OutputLinesBreakWhereAspellsLinesDo) {
  // CR LF counts as one break; lone CR, VT, FF, the separators 0x1C to 0x1E, NEL, LS and PS each
  // break too. A final break adds no empty line, but "\n\n" at the end leaves one, and spaces
  // stay.
  const std::vector<std::pair<std::string, std::vector<std::u32string>>> cases = {
      {"", {}},
      {"a\n", {U"a"}},
      {"a\r\nb\rc\nd", {U"a", U"b", U"c", U"d"}},
      {"a\r\rb", {U"a", U"", U"b"}},
      {"a\vb\fc\x1c" "d\x1d" "e\x1e" "f", {U"a", U"b", U"c", U"d", U"e", U"f"}},
      {"a\u0085b\u2028c\u2029d\n\n", {U"a", U"b", U"c", U"d", U""}},
      {" x \n", {U" x "}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(output_lines(U(in)), want) << in;
}

TEST(AspellExchanges, CheckFailsOnNonZeroStatusWithStandardErrorOrAFixedText) {
  temp_folder t;
  const command_line cmd{(t / "aspell").string(), "--lang=en", "list"};
  testing::write_fake_aspell(t / "aspell", t.path(), "printf 'wrld\\n word \\n'");
  // Each word goes on its own line, and output lines come back unchanged, spaces included.
  EXPECT_EQ(misspelt_words(cmd, {U"hello", U"wrld", U"naïve"}),
            (std::vector<std::u32string>{U"wrld", U" word "}));
  EXPECT_EQ(read_bytes(t / "stdin"), "hello\nwrld\nnaïve\n");
  EXPECT_EQ(read_bytes(t / "args"), "--lang=en\nlist\n");

  for (const auto& [body, message] : std::vector<std::pair<std::string, std::string>>{
           {"exit 1", "Aspell returned an error."},
           {"printf ' \\n' >&2; exit 2", "Aspell returned an error."},
           {"printf '  Error: no dictionary \\n' >&2; exit 1", "Error: no dictionary"}}) {
    testing::write_fake_aspell(t / "aspell", t.path(), body);
    try {
      misspelt_words(cmd, {U"x"});
      ADD_FAILURE() << body;
    } catch (const aspell_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(AspellExchanges, SuggestionsFromTheFirstSuggestionLine) {
  const std::vector<std::pair<std::string, std::vector<std::u32string>>> cases = {
      {"@(#) header\n& wrld 3 0: weld, world ,Wald\n& x 1 0: later\n", {U"weld", U"world", U"Wald"}},
      {"@(#) header\n# wrld 0\n", {}},
      {"&no colon\n& b 2 0: one,, two,\n", {U"one", U"two"}},
      {"& a 1 0: x: y, z\n", {U"x: y", U"z"}},
      {"*\n", {}},
  };
  // Only the first "&" line with a ": " counts, split at that first colon; the list is split on
  // commas, trimmed, and empty items dropped. "#" (no suggestions) and "*" (correct) give nothing.
  for (const auto& [out, want] : cases) EXPECT_EQ(parse_suggestions(U(out)), want) << out;

  temp_folder t;
  testing::write_fake_aspell(t / "aspell", t.path(), "printf '& wrld 1 0: world\\n'; exit 1");
  // The exit status is ignored for suggestions, and the word is written on its own line.
  EXPECT_EQ(suggestions({(t / "aspell").string(), "pipe"}, U"wrld"), std::vector<std::u32string>{U"world"});
  EXPECT_EQ(read_bytes(t / "stdin"), "wrld\n");
  testing::write_fake_aspell(t / "aspell", t.path(), "sleep 30");
  // A deadline or a missing program gives no suggestions instead of an error.
  EXPECT_TRUE(suggestions({(t / "aspell").string()}, U"wrld", 300ms).empty());
  EXPECT_TRUE(suggestions({(t / "missing").string()}, U"wrld").empty());
}

TEST(AspellExchanges, AddWordWritesTheCommandsAndReturnsStandardError) {
  temp_folder t;
  testing::write_fake_aspell(t / "aspell", t.path(), "");
  EXPECT_EQ(add_word({(t / "aspell").string(), "pipe"}, U"zorbix"), U"");
  // "*" adds the word to the personal list and "#" saves it, in Aspell's pipe mode.
  EXPECT_EQ(read_bytes(t / "stdin"), "*zorbix\n#\n");
  testing::write_fake_aspell(t / "aspell", t.path(), "printf 'Error: cannot write\\n' >&2; exit 0");
  // Standard error is returned even with exit status 0, trimmed of its line break.
  EXPECT_EQ(add_word({(t / "aspell").string()}, U"zorbix"), U"Error: cannot write");
  EXPECT_THROW(add_word({(t / "missing").string()}, U"zorbix"), aspell_error);
}

TEST(AspellExchanges, ListingIsSortedWithoutRepeatsAndEmptyOnFailure) {
  // Entries are trimmed, and empty and repeated ones dropped; sorting is by code point, so "ZZ"
  // comes before "de".
  EXPECT_EQ(parse_dictionary_listing(U" en_GB \nde\n\nen_GB\nZZ\n"),
            (std::vector<std::u32string>{U"ZZ", U"de", U"en_GB"}));
  temp_folder t;
  testing::write_fake_aspell(t / "aspell", t.path(), "printf 'en\\n'; exit 1");
  // The exit status is ignored, and nothing is written to standard input.
  EXPECT_EQ(list_dictionaries({(t / "aspell").string(), "dump", "dicts"}), std::vector<std::u32string>{U"en"});
  EXPECT_EQ(read_bytes(t / "stdin"), "");
  testing::write_fake_aspell(t / "aspell", t.path(), "printf 'caf\\351\\n'");
  // Output that is not valid UTF-8 gives an empty list, not an error.
  EXPECT_TRUE(list_dictionaries({(t / "aspell").string()}).empty());
}

}  // namespace
}  // namespace velmora::spelling

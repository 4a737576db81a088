// The real Aspell program for tests: a small compiled dictionary "en_ZZ"
// made from a word list, packed as a dictionary archive is, and runs of
// Aspell with standard input and output through files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/temp_folder.hpp"
#include "spelling/zip_builder.hpp"

extern char** environ;

namespace velmora::testing {

// Runs argv with `input` on standard input; returns standard output. Throws
// when the program cannot start or ends with a failure.
inline std::string run_with_input(std::vector<std::string> argv, const std::string& input,
                                  const std::filesystem::path& scratch) {
  const auto in = scratch / "stdin.txt", out = scratch / "stdout.txt";
  write_bytes(in, input);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return read_bytes(out);
}

// Words that no English dictionary knows but en_ZZ does.
inline constexpr const char* EN_ZZ_WORDS = "velmorra\nzorbix\n";

// A real compiled dictionary, as the members of a dictionary archive:
// dict/en_ZZ-test.rws, dict/en_ZZ.multi and a notice.
inline std::vector<zip_member> en_zz_archive_members(const std::filesystem::path& scratch) {
  const auto rws = scratch / "en_ZZ-test.rws";
  run_with_input({"aspell", "--lang=en", "create", "master", rws.string()}, EN_ZZ_WORDS, scratch);
  return {{"aspell-zz/dict/en_ZZ-test.rws", read_bytes(rws)},
          {"aspell-zz/dict/en_ZZ.multi", "add en_ZZ-test.rws\n"},
          {"aspell-zz/COPYING", "Free to use in tests.\n"}};
}

}  // namespace velmora::testing

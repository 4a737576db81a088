// Test helpers for the Aspell exchanges: a fake Aspell (a shell script that
// logs its arguments and standard input and then does what the test wrote),
// and a real Aspell with a home folder of its own and a small dictionary.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.hpp"

namespace velmora::testing {

// Writes an executable script at `path` that records "$@" one per line in
// `log_dir`/args and standard input in `log_dir`/stdin, then runs `body`.
inline void write_fake_aspell(const std::filesystem::path& path, const std::filesystem::path& log_dir,
                              const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  write_bytes(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (log_dir / "args").string() + "'\ncat > '" +
                        (log_dir / "stdin").string() + "'\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

// Sets an environment variable for one scope and puts the old value back.
class scoped_env {
 public:
  scoped_env(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~scoped_env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A small real dictionary "en_ZZ" that knows "velmorra" and "zorbix", built
// with the real Aspell into `dict_dir`.
inline void build_test_dictionary(const std::filesystem::path& dict_dir) {
  std::filesystem::create_directories(dict_dir);
  const std::string cmd = "printf 'velmorra\\nzorbix\\n' | aspell --lang=en create master '" +
                          (dict_dir / "en_ZZ-test.rws").string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("aspell create failed");
  write_bytes(dict_dir / "en_ZZ.multi", "add en_ZZ-test.rws\n");
}

}  // namespace velmora::testing

// Runs the real program as a user would: a fresh home folder, its own
// environment, keys typed through xdotool into its window, and what it said
// read back from the speech log (VELMORA_SPEECH_LOG).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_folder.hpp"

extern char** environ;

namespace velmora::testing {

using namespace std::chrono_literals;

// As a value in a test's environment: the variable is left out.
inline const std::string UNSET = "\x01unset";

// How long one step (a window, an announcement, a file, a process's end)
// may take on a machine busy with other tests: several programs, X servers
// and builds at once slow each start and each answer many times over. Only
// a test that fails waits this long.
inline constexpr std::chrono::milliseconds PATIENCE = 60s;

// Polls `ready` until it holds or the time is up. Many looks start a
// process (xdotool, an AT-SPI reader): the pause between them grows, so a
// long wait does not itself load the machine it waits on.
inline bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = PATIENCE) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::chrono::milliseconds pause = 10ms;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::milliseconds>(pause * 2, 100ms);
  }
}

// A child process with its output in files; killed and reaped when it goes.
class child_process {
 public:
  child_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::filesystem::path& out, const std::filesystem::path& err)
      : out_(out), err_(err) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      if (!env.count(key)) env_strings.push_back(entry);
    }
    for (const auto& [key, value] : env)
      if (value != UNSET) env_strings.push_back(key + "=" + value);
    std::vector<char*> envp, args;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& s : argv_copy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
  }
  // Asked to end first, so an X server removes its socket and lock file.
  ~child_process() {
    if (pid_ <= 0 || status_) return;
    kill(pid_, SIGTERM);
    if (!wait(2s)) {
      kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once the process has ended within the limit (128 plus
  // the signal's number when a signal ended it); nullopt while it runs.
  std::optional<int> wait(std::chrono::milliseconds limit = PATIENCE) {
    if (status_) return status_;
    wait_until([this] {
      int st;
      if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return true;
    }, limit);
    return status_;
  }
  std::string out() const { return read_bytes(out_); }
  std::string err() const { return read_bytes(err_); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

// The main window's title, which every window title of the program ends in.
inline const std::string BASE = "Velmora, by Orrinwick.";

class ProgramTest : public ::testing::Test {
 protected:
  // Every variable the program could use to find the user's folders points
  // into this test's folder.
  std::map<std::string, std::string> environment() const {
    return {{"HOME", (dir / "home").string()},
            {"XDG_CONFIG_HOME", (dir / "home" / "config").string()},
            {"XDG_DATA_HOME", (dir / "home" / "data").string()},
            {"TMPDIR", (dir / "tmp").string()},
            {"VELMORA_SPEECH_LOG", speech_log().string()},
            {"DISPLAY", display},
            {"http_proxy", UNSET},
            {"https_proxy", UNSET},
            {"HTTP_PROXY", UNSET},
            {"HTTPS_PROXY", UNSET},
            {"all_proxy", UNSET},
            {"ALL_PROXY", UNSET}};
  }

  // Each test has an X server of its own, so tests running side by side
  // never type into each other's windows. Its keys do not repeat: on a busy
  // machine the release of a key that xdotool types can come later than the
  // repeat delay, and the key would be typed twice. It never resets: by
  // default an X server resets when its last client leaves, and drops a
  // client that connected before it had handled that leaving, which on a
  // busy machine is a program started right after the previous one ended
  // ("cannot start the user interface").
  void SetUp() override {
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "tmp");
    xvfb = std::make_unique<child_process>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-r",
                                 "-noreset"},
        std::map<std::string, std::string>{}, dir / "xvfb.out", dir / "xvfb.err");
    ASSERT_TRUE(wait_until([&] {
      const std::string out = xvfb->out();
      if (out.find('\n') == std::string::npos) return false;
      display = ":";
      display += out.substr(0, out.find('\n'));
      return true;
    })) << "Xvfb did not start: " << xvfb->err();
  }

  // A failed step that comes from the X server (it ended, or refused a
  // client) shows only as a program without a window: say how it fared.
  void TearDown() override {
    if (!HasFailure() || !xvfb) return;
    const auto status = xvfb->wait(0ms);
    ADD_FAILURE() << "X server " << display << (status ? " ended with status " + std::to_string(*status) : " runs")
                  << "; its error output:\n" << xvfb->err();
  }

  std::filesystem::path speech_log() const { return dir / "speech.log"; }
  // The program's data folder under the test's home folder.
  std::filesystem::path data() const { return dir / "home" / ".Velmora"; }

  std::unique_ptr<child_process> launch(std::vector<std::string> args,
                                        std::map<std::string, std::string> extra = {},
                                        std::string program = VELMORA_PROGRAM) {
    auto env = environment();
    for (auto& [k, v] : extra) env[k] = v;
    args.insert(args.begin(), program);
    return std::make_unique<child_process>(args, env, dir / "out.txt", dir / "err.txt");
  }

  // Another copy beside the first: its output goes to files of its own.
  std::unique_ptr<child_process> launch_as(const std::string& name, std::vector<std::string> args,
                                           std::map<std::string, std::string> extra = {}) {
    auto env = environment();
    for (auto& [k, v] : extra) env[k] = v;
    args.insert(args.begin(), VELMORA_PROGRAM);
    return std::make_unique<child_process>(args, env, dir / (name + ".out"), dir / (name + ".err"));
  }

  // The environment of a program with a home folder of its own, `name` in
  // the test's folder: one program of a test ended with unsaved edits, the
  // next does not find them.
  std::map<std::string, std::string> own_home(const std::string& name) const {
    const std::filesystem::path home = dir / name;
    std::filesystem::create_directories(home);
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()}};
  }

  // Runs to the end (within the limit) and gives the status.
  std::optional<int> run(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) {
    last = launch(std::move(args), std::move(extra));
    return last->wait();
  }

  // xdotool's output, or nullopt when it failed.
  std::optional<std::string> xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    child_process p(args, {{"DISPLAY", display}}, dir / "xdo.out", dir / "xdo.err");
    const auto status = p.wait(PATIENCE);
    if (!status || *status != 0) return std::nullopt;
    return p.out();
  }

  // The main window's X id: found by a part of its title that only it has
  // (the toolkit's hidden leader window shares the program's name).
  std::string window_titled(const std::string& part) {
    std::string id;
    wait_until([&] {
      const auto out = xdotool({"search", "--name", part});
      if (!out || out->empty()) return false;
      id = out->substr(0, out->find('\n'));
      return true;
    });
    return id;
  }

  std::string title_of(const std::string& window) {
    const auto out = xdotool({"getwindowname", window});
    return out ? out->substr(0, out->find('\n')) : std::string();
  }

  // The tab a main window's title names, without the mark of a change.
  static std::string tab_named(const std::string& title) {
    std::string name = title.substr(0, title.find(" - " + BASE));
    if (name.ends_with(" *")) name.resize(name.size() - 2);
    return name;
  }

  bool title_becomes(const std::string& window, const std::string& title) {
    return wait_until([&] { return title_of(window) == title; });
  }

  void keys(const std::string& window, const std::vector<std::string>& names) {
    for (const auto& k : names) {
      xdotool({"windowfocus", "--sync", window});
      xdotool({"key", "--clearmodifiers", k});
    }
  }

  void type(const std::string& window, const std::string& text) {
    xdotool({"windowfocus", "--sync", window});
    xdotool({"type", "--delay", "15", text});
  }

  // The accessibility tree of the program, one "role\tname\tdescription"
  // line per object, as a screen reader sees it.
  std::vector<std::string> accessible(const child_process& app, const std::string& role) {
    child_process reader({"/usr/bin/python3", VELMORA_ATSPI_SCRIPT, std::to_string(app.pid())}, {},
                         dir / "atspi.out", dir / "atspi.err");
    const auto status = reader.wait(PATIENCE);
    if (status != 0)
      ADD_FAILURE() << "the accessibility tree was not read (" << (status ? std::to_string(*status) : "no end")
                    << "): " << reader.err();
    std::vector<std::string> names;
    std::istringstream lines(reader.out());
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with(role + "\t")) continue;
      const std::string rest = line.substr(role.size() + 1);
      names.push_back(rest.substr(0, rest.find('\t')));
    }
    return names;
  }

  // The text of the program's first text field on screen whose accessible
  // name starts with `name`, or nullopt when there is none.
  std::optional<std::string> text_of(const child_process& app, const std::string& name) {
    return text_of(app.pid(), name);
  }
  std::optional<std::string> text_of(pid_t program, const std::string& name) {
    child_process reader({"/usr/bin/python3", VELMORA_ATSPI_TEXT, std::to_string(program), name}, {},
                         dir / "text.out", dir / "text.err");
    const auto status = reader.wait(PATIENCE);
    if (!status || *status != 0) return std::nullopt;
    return reader.out();
  }

  // A window manager on the test's display whose one key is Alt+F4, which
  // closes the active window as a user's desktop does.
  std::unique_ptr<child_process> window_manager() {
    write_bytes(dir / "openbox.xml", R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <mouse/>
</openbox_config>)");
    auto wm = std::make_unique<child_process>(
        std::vector<std::string>{"openbox", "--sm-disable", "--config-file", (dir / "openbox.xml").string()},
        std::map<std::string, std::string>{{"DISPLAY", display}, {"HOME", (dir / "home").string()}},
        dir / "openbox.out", dir / "openbox.err");
    EXPECT_TRUE(wait_until([&] {
      child_process xprop({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, {{"DISPLAY", display}}, dir / "xprop.out",
                          dir / "xprop.err");
      xprop.wait();
      return xprop.out().find("window id") != std::string::npos;
    })) << wm->err();
    return wm;
  }

  // Everything spoken so far.
  std::vector<std::string> spoken() const {
    std::vector<std::string> out;
    std::ifstream in(speech_log());
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line).at("text"));
    return out;
  }

  // Waits until `text` has been spoken, at any time so far; when it never
  // is, what was spoken instead goes with the test's failure.
  bool heard(const std::string& text) {
    const bool ok = wait_until([&] {
      const auto all = spoken();
      return std::find(all.begin(), all.end(), text) != all.end();
    });
    if (!ok) std::cerr << "never heard \"" << text << "\"; heard " << ::testing::PrintToString(spoken()) << "\n";
    return ok;
  }

  // Waits for these utterances to follow the ones already taken, and takes them.
  bool says(const std::vector<std::string>& expected) {
    const bool ok = wait_until([&] { return spoken().size() >= taken_ + expected.size(); });
    const auto all = spoken();
    std::vector<std::string> got(all.begin() + std::min(taken_, all.size()), all.end());
    taken_ = all.size();
    EXPECT_EQ(got, expected);
    return ok && got == expected;
  }

  temp_folder dir;
  std::unique_ptr<child_process> xvfb;
  std::string display;
  std::unique_ptr<child_process> last;
  std::size_t taken_ = 0;
};

}  // namespace velmora::testing

// The private Speech Dispatcher daemon.
#include "linux_speech_support.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

// Declared here so the daemon's environment can be built from this process's own.
extern char** environ;

namespace velmora::speech::testing {
namespace {

// A missing or unreadable file gives an empty string rather than an error, so callers that poll
// just try again.
std::string read_file(const std::filesystem::path& f) {
  std::ifstream in(f);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

speechd_daemon::speechd_daemon() {
  namespace fs = std::filesystem;
  const auto& t = tmp_.path();
  fs::create_directories(t / "home");
  fs::create_directories(t / "log");
  // The system configuration is copied and only the copy is edited; fs::copy throws if the source
  // folder is missing, so the constructor fails instead of starting a daemon.
  fs::copy("/etc/speech-dispatcher", t / "conf", fs::copy_options::recursive);
  // The default tries PulseAudio, which hangs without a sound card.
  auto conf = read_file(t / "conf" / "speechd.conf");
  // Each pattern starts at a newline so it matches a whole line; a pattern that finds nothing
  // leaves the text unchanged without any error.
  conf = std::regex_replace(conf, std::regex("\n# AudioOutputMethod \"pulse\""),
                            "\nAudioOutputMethod \"alsa\"");
  conf = std::regex_replace(conf, std::regex("\nLogLevel  3"), "\nLogLevel  5");
  conf = std::regex_replace(
      conf, std::regex("\n#AddModule \"espeak-ng\" +\"sd_espeak-ng\" \"espeak-ng.conf\""),
      "\nAddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"");
  // Turns on the protocol log and points it at protocol_log(), the file tests read through
  // wait_for.
  conf = std::regex_replace(conf, std::regex("\n#CustomLogFile \"protocol\"[^\n]*"),
                            "\nCustomLogFile \"protocol\" \"" + protocol_log().string() + "\"");
  std::ofstream(t / "conf" / "speechd.conf", std::ios::trunc) << conf;
  // HOME is pointed at the home folder below so the daemon finds this .asoundrc; ALSA then writes
  // audio to audio.raw in the temporary folder.
  std::ofstream(t / "home" / ".asoundrc") << "pcm.!default { type file slave.pcm \"null\" file \""
                                          << (t / "audio.raw").string() << "\" format \"raw\" }\n";

  std::vector<std::string> env_strings;
  // Copies every variable except HOME, then appends a HOME of its own; substr(0, 5) also works on
  // entries shorter than five characters.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 5) != "HOME=") env_strings.emplace_back(*e);
  env_strings.push_back("HOME=" + (t / "home").string());
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {"speech-dispatcher",
                                   "-s",
                                   "-t",
                                   "0",
                                   "-C",
                                   (t / "conf").string(),
                                   "-L",
                                   (t / "log").string(),
                                   "-S",
                                   (t / "speechd.sock").string(),
                                   "-P",
                                   (t / "spd.pid").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawnp searches PATH for the program; if spawning fails, child_ is -1, running_ stays
  // false and SPEECHD_ADDRESS is never set.
  if (posix_spawnp(&child_, "speech-dispatcher", nullptr, nullptr, argv.data(), envp.data()) != 0) {
    child_ = -1;
    return;
  }
  // A machine busy with other tests can take its time to start a daemon.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  // Polls every 20 ms until the socket file appears or 45 seconds pass; running_ records which of
  // the two happened.
  while (!fs::exists(t / "speechd.sock") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  running_ = fs::exists(t / "speechd.sock");
  // Set even when the socket never appeared, replacing any value already in the environment.
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + (t / "speechd.sock").string()).c_str(), 1);
}

// Stays -1 when the pid file cannot be opened or is empty; the destructor treats any value of zero
// or below as no process.
pid_t speechd_daemon::pid() const {
  pid_t daemon = -1;
  std::ifstream(tmp_.path() / "spd.pid") >> daemon;
  return daemon;
}

speechd_daemon::~speechd_daemon() {
  unsetenv("SPEECHD_ADDRESS");
  const pid_t daemon = pid();
  // SIGCONT comes first because a stopped process does not act on SIGTERM until it is continued.
  if (daemon > 0) kill(daemon, SIGCONT);
  for (pid_t pid : {daemon, child_})
    if (pid > 0) kill(pid, SIGTERM);
  // Only the spawned child can be reaped with waitpid; the daemon's own process is not a child of
  // this one.
  if (child_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status;
  // Polls every 20 ms for up to five seconds, then sends SIGKILL and waits without a timeout, so
  // the child does not stay a zombie.
  while (waitpid(child_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child_, SIGKILL);
      waitpid(child_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Rereads the whole file every 20 ms; a caller has to search the result again to know whether the
// needle came or the time ran out.
std::string wait_for(const std::filesystem::path& file, const std::string& needle,
                     std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text = read_file(file);
    if (text.find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

bool process_ends(pid_t pid, std::chrono::seconds timeout) {
  // A missing stat file gives an empty string, so rfind finds nothing and the process counts as
  // ended; otherwise the state letter after the last ')' must be Z.
  const auto ended = [pid] {
    // The state follows the name, which ends at the last ')'.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace velmora::speech::testing

// The fakes' longer parts.
#include "fakes.hpp"

#include <unistd.h>

#include <fstream>

namespace velmora::speech::testing {
namespace {

// Each call is logged in the shared fake_speech log before calls_fail is checked, so a failed call
// still shows there; say keeps the handler and requested events so a test can play events back
// itself.
class fake_connection : public pf::speechd_connection {
 public:
  explicit fake_connection(fake_speech& s) : s_(s) {}
  void say(std::string_view utf8, std::function<void(pf::speechd_event)> h,
           const std::vector<pf::speechd_event>& events) override {
    s_.log.push_back("say " + std::string(utf8));
    // When this throws, handler and events keep what the last accepted say left in them.
    if (s_.calls_fail) throw std::runtime_error("Speech Dispatcher did not accept the text");
    s_.handler = std::move(h);
    s_.events = events;
  }
  void cancel() override {
    s_.log.push_back("cancel");
    if (s_.calls_fail) throw std::runtime_error("Speech Dispatcher could not cancel");
  }
  // close never throws, even when calls_fail is set.
  void close() override { s_.log.push_back("close"); }

 private:
  fake_speech& s_;
};

class fake_speechd : public pf::speechd_client {
 public:
  explicit fake_speechd(fake_speech& s) : s_(s) {}
  // The name is logged in quotes, so an empty name shows as open ''; the thrown message holds a
  // newline, which the Linux back-end tests expect to see printed as a space.
  std::unique_ptr<pf::speechd_connection> open(const std::string& name) override {
    s_.log.push_back("open '" + name + "'");
    if (s_.connect_fails) throw std::runtime_error("Connection refused\nby the server");
    return std::make_unique<fake_connection>(s_);
  }
  // The timeout is ignored; this behaves exactly like the overload without one.
  std::unique_ptr<pf::speechd_connection> open(const std::string& name,
                                               std::chrono::milliseconds) override {
    return open(name);
  }

 private:
  fake_speech& s_;
};

class fake_espeak : public pf::espeak_engine {
 public:
  explicit fake_espeak(fake_speech& s) : s_(s) {}
  void synth(std::string_view utf8) override { s_.log.push_back("synth " + std::string(utf8)); }
  // Logged as plain "cancel", the same entry a Speech Dispatcher cancel makes, so only the entries
  // around it tell the two apart.
  void cancel() override { s_.log.push_back("cancel"); }

 private:
  fake_speech& s_;
};

class fake_app : public pf::scripted_app {
 public:
  explicit fake_app(fake_speech& s) : s_(s) {}
  void output(std::u16string_view t) override {
    // Each UTF-16 unit is narrowed to one char, so only ASCII text reads back in the log as it was
    // given.
    s_.log.push_back("output " + std::string(t.begin(), t.end()));
  }
  bool is_running() override { return s_.voiceover_running; }

 private:
  fake_speech& s_;
};

}  // namespace

std::unique_ptr<pf::speechd_client> fake_speech::load_speech_dispatcher() {
  // The loaders here either throw or return a new fake bound to this object; they never return
  // null.
  if (speechd_missing) throw std::runtime_error("libspeechd.so.2: cannot open shared object file");
  return std::make_unique<fake_speechd>(*this);
}

std::unique_ptr<pf::espeak_engine> fake_speech::load_espeak() {
  if (espeak_missing) throw std::runtime_error("libespeak-ng.so.1: cannot open shared object file");
  return std::make_unique<fake_espeak>(*this);
}

// Any name is accepted: it logs "app <name>" and returns a new fake_app that shares this object's
// log and voiceover_running flag.
std::unique_ptr<pf::scripted_app> fake_speech::scripting_app(const std::string& name) {
  log.push_back("app " + name);
  return std::make_unique<fake_app>(*this);
}

// Creates app/speechkit/lib up front so install() can write into it; services bundles the fakes
// but takes the real file service from native().
fake_platform::fake_platform(const std::filesystem::path& root) : app(root / "app") {
  std::filesystem::create_directories(app / "speechkit" / "lib");
  process->exe = app / "velmora";
  services = {system,  loader,  com,   windows, env, pf::native().files,
              process, folders, cp932, speech};
}

std::shared_ptr<fake_library> fake_platform::install(const std::string& file,
                                                     std::set<std::string> exports) {
  // A real file is needed because fake_loader::load throws for a path that does not exist; its
  // contents do not matter.
  std::ofstream(app / "speechkit" / "lib" / file) << "library";
  auto lib = std::make_shared<fake_library>();
  lib->exports = std::move(exports);
  // Registering under the file name makes a later load of that file return this same fake, with
  // the exports given here.
  loader->libraries[file] = lib;
  return lib;
}

temp_folder::temp_folder() {
  std::string templ = (std::filesystem::temp_directory_path() / "velmora-speech-XXXXXX").string();
  // mkdtemp replaces the six X's in place and creates the folder, which is why it writes into
  // templ's own buffer.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

temp_folder::~temp_folder() {
  // The error_code overload keeps the destructor from throwing if the folder cannot be removed.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace velmora::speech::testing

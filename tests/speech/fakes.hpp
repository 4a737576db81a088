// Fakes of the speech kit's platform layer: each records what the kit asks
// of it and answers as a test sets it up. Files are real, in a fresh
// temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "speech/platform/platform.hpp"

namespace velmora::speech::testing {

namespace pf = platform;

// One recorded library call; the defaulted == lets a test compare whole lists of calls.
struct lib_call {
  std::string function;
  std::vector<pf::arg> args;
  bool operator==(const lib_call&) const = default;
};

class fake_library : public pf::library {
 public:
  // Defaults to stdcall, but fake_loader overwrites conv with whatever convention each load asks
  // for.
  explicit fake_library(pf::convention c = pf::convention::stdcall) : conv(c) {}
  pf::convention calling_convention() const override { return conv; }
  // has() answers from exports alone, while invoke answers any name, exported or not.
  bool has(std::string_view f) const override { return exports.count(std::string(f)) > 0; }

  pf::convention conv;
  std::set<std::string> exports;
  std::map<std::string, std::int32_t> results;
  std::set<std::string> failing;  // calls that throw
  std::vector<lib_call> calls;

 protected:
  // The call is recorded before it can fail, so failing calls still appear in calls; a name with
  // no entry in results returns 0.
  std::int32_t invoke(std::string_view f, const std::vector<pf::arg>& args) override {
    calls.push_back({std::string(f), args});
    if (failing.count(std::string(f))) throw std::runtime_error("call failed: " + std::string(f));
    auto it = results.find(std::string(f));
    return it == results.end() ? 0 : it->second;
  }
};

class fake_loader : public pf::library_loader {
 public:
  // Every attempt is recorded first; yield_null is checked before the file's existence, so it
  // gives null even for a missing file, and an existing file with no registered fake gets a new
  // one under its file name.
  std::shared_ptr<pf::library> load(const std::filesystem::path& path,
                                    pf::convention conv) override {
    loads.push_back({path, conv});
    if (yield_null) return nullptr;
    if (!std::filesystem::exists(path)) throw pf::os_error("cannot load " + path.string());
    auto it = libraries.find(path.filename().string());
    if (it == libraries.end()) {
      auto lib = std::make_shared<fake_library>(conv);
      libraries[path.filename().string()] = lib;
      return lib;
    }
    // A fake shared by several loads keeps the convention of the most recent one.
    it->second->conv = conv;
    return it->second;
  }
  std::map<std::string, std::shared_ptr<fake_library>> libraries;  // by file name
  std::vector<std::pair<std::filesystem::path, pf::convention>> loads;
  bool yield_null = false;
};

class fake_system : public pf::system_info {
 public:
  std::string os_name() const override { return os; }
  bool is_32bit() const override { return bits32; }
  // Defaults describe 32-bit Windows; tests of other systems change these fields before use.
  std::string os = "Windows";
  bool bits32 = true;
};

class fake_com_object : public pf::com_object {
 public:
  // Logs the call, throws com_error for names in failing, runs a scripted method if one is set,
  // and otherwise returns a default com_value.
  pf::com_value call(std::string_view m, const std::vector<pf::com_value>& args) override {
    calls.push_back({std::string(m), args});
    if (failing.count(std::string(m))) throw pf::com_error("call failed: " + std::string(m));
    if (auto it = methods.find(std::string(m)); it != methods.end()) return it->second(args);
    return {};
  }
  // Reads through operator[], so asking for an unknown property inserts a default value and
  // returns it.
  pf::com_value get(std::string_view p) override {
    calls.push_back({"get " + std::string(p), {}});
    return properties[std::string(p)];
  }
  // Logged as "set <name>" with the new value as the only argument.
  void set(std::string_view p, const pf::com_value& v) override {
    calls.push_back({"set " + std::string(p), {v}});
    properties[std::string(p)] = v;
  }
  std::vector<std::pair<std::string, std::vector<pf::com_value>>> calls;
  std::map<std::string, std::function<pf::com_value(const std::vector<pf::com_value>&)>> methods;
  std::map<std::string, pf::com_value> properties;
  std::set<std::string> failing;
};

class fake_com_client : public pf::com_client {
 public:
  // What creating a ProgID does: give an object, or throw.
  std::map<std::string, std::function<std::shared_ptr<pf::com_object>()>> registry;
  std::vector<std::string> attempts;
  int generation_folder_calls = 0;
  int discards = 0;
  bool read_only = false;

  // Records the ProgID, throws com_error for one not in registry, else runs its factory, which may
  // itself throw.
  std::shared_ptr<pf::com_object> create(std::string_view progid) override {
    attempts.emplace_back(progid);
    auto it = registry.find(std::string(progid));
    if (it == registry.end()) throw pf::com_error("Invalid class string");
    return it->second();
  }
  bool cache_read_only() const override { return read_only; }
  void set_cache_read_only(bool r) override { read_only = r; }
  // Always the relative path gen_py; the counter lets a test check that the cache was prepared
  // only once.
  std::filesystem::path generation_folder() override {
    ++generation_folder_calls;
    return "gen_py";
  }
  void discard_loaded_wrappers() override { ++discards; }
};

class fake_windows : public pf::window_finder {
 public:
  std::uintptr_t find(std::u16string_view c, std::u16string_view t) override {
    lookups.emplace_back(c, t);
    if (fail) throw std::runtime_error("lookup failed");
    // The lookup is recorded even when fail makes it throw; any class and title pair in present
    // gets the same nonzero handle, any other pair 0.
    return present.count({std::u16string(c), std::u16string(t)}) ? 0x1234 : 0;
  }
  std::set<std::pair<std::u16string, std::u16string>> present;
  std::vector<std::pair<std::u16string, std::u16string>> lookups;
  bool fail = false;
};

class fake_environment : public pf::environment {
 public:
  std::optional<std::string> get(std::string_view n) const override {
    auto it = vars.find(std::string(n));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> vars;
};

class fake_process : public pf::process_info {
 public:
  std::filesystem::path executable() const override { return exe; }
  void open_with_default_program(const std::filesystem::path& p) override { opened.push_back(p); }
  std::filesystem::path exe;
  std::vector<std::filesystem::path> opened;
};

class fake_special_folders : public pf::special_folders {
 public:
  // A known CSIDL has its path copied into the caller's buffer and returns 0; an unknown one
  // returns code and leaves the buffer as it was.
  std::int32_t folder_path(int csidl, char16_t* buffer) override {
    asked.push_back(csidl);
    auto it = folders.find(csidl);
    if (it == folders.end()) return code;
    std::copy(it->second.begin(), it->second.end(), buffer);
    return 0;
  }
  std::map<int, std::u16string> folders;
  std::int32_t code = 1;  // S_FALSE for a folder it does not have
  std::vector<int> asked;
};

// Enough of code page 932 for tests: ASCII, and the hiragana "a" and "i".
class fake_cp932 : public pf::cp932_encoder {
 public:
  // Units below 0x80 give one byte each, the two hiragana give two bytes each and anything else
  // gives '?', so a three-unit text of 'A', hiragana "i" and an accented letter becomes four
  // bytes.
  std::string encode(std::u16string_view t) override {
    std::string out;
    for (char16_t c : t) {
      if (c < 0x80)
        out += static_cast<char>(c);
      else if (c == u'\u3042')
        out += "\x82\xa0";
      else if (c == u'\u3044')
        out += "\x82\xa2";
      else
        out += '?';
    }
    return out;
  }
};

// Desktop speech services: calls land in one shared log.
class fake_speech : public pf::speech_services {
 public:
  // One ordered record shared by every connection, client, engine and app made from this object,
  // so a test can check the order of calls across back-ends.
  std::vector<std::string> log;
  // speechd_missing and espeak_missing make the matching load calls throw; connect_fails makes
  // open throw.
  bool speechd_missing = false, connect_fails = false, espeak_missing = false;
  // Every call on an open Speech Dispatcher connection throws.
  bool calls_fail = false;
  // Both are set by the last accepted say; a test calls handler itself to play speech events back
  // to the back-end.
  std::function<void(pf::speechd_event)> handler;
  std::vector<pf::speechd_event> events;
  // What every fake_app made from this object reports from is_running.
  bool voiceover_running = false;

  std::unique_ptr<pf::speechd_client> load_speech_dispatcher() override;
  std::unique_ptr<pf::espeak_engine> load_espeak() override;
  std::unique_ptr<pf::scripted_app> scripting_app(const std::string& name) override;
};

// A platform of fakes, with the executable in `root`/app.
struct fake_platform {
  explicit fake_platform(const std::filesystem::path& root);
  std::shared_ptr<fake_system> system = std::make_shared<fake_system>();
  std::shared_ptr<fake_loader> loader = std::make_shared<fake_loader>();
  std::shared_ptr<fake_com_client> com = std::make_shared<fake_com_client>();
  std::shared_ptr<fake_windows> windows = std::make_shared<fake_windows>();
  std::shared_ptr<fake_environment> env = std::make_shared<fake_environment>();
  std::shared_ptr<fake_process> process = std::make_shared<fake_process>();
  std::shared_ptr<fake_special_folders> folders = std::make_shared<fake_special_folders>();
  std::shared_ptr<fake_cp932> cp932 = std::make_shared<fake_cp932>();
  std::shared_ptr<fake_speech> speech = std::make_shared<fake_speech>();
  // Filled in the constructor body; members are initialised in declaration order, so every fake
  // above already exists when it is bundled here.
  pf::services services;
  std::filesystem::path app;  // the executable's folder

  // Puts a client library into the kit's folder and gives its fake.
  std::shared_ptr<fake_library> install(const std::string& file, std::set<std::string> exports);
};

// A fresh temporary folder, removed afterwards.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A test with a temporary folder and a fake platform in it.
class platform_test : public ::testing::Test {
 protected:
  temp_folder tmp;
  // fake must come after tmp, because members are initialised in declaration order and fake needs
  // tmp.path(); p refers into fake and so comes last.
  fake_platform fake{tmp.path()};
  const pf::services& p = fake.services;
};

}  // namespace velmora::speech::testing

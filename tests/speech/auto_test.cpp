// The back-end registry, the base construction and output, and Auto's choice.
#include "speech/auto.hpp"

#include <gmock/gmock.h>

#include "fakes.hpp"
#include "speech/backends.hpp"

namespace velmora::speech::testing {
namespace {

using ::testing::ElementsAre;

// Class names in the order the list holds them, so the tests can compare orders.
std::vector<std::string> names(const std::vector<output_class>& classes) {
  std::vector<std::string> out;
  for (const auto& c : classes) out.push_back(c.info->class_name);
  return out;
}

std::vector<std::string> names(const std::vector<std::unique_ptr<Output>>& outputs) {
  std::vector<std::string> out;
  for (const auto& o : outputs) out.push_back(o->info().class_name);
  return out;
}

class RegistryTest : public platform_test {};

// Only the reported system name changes between rows. It alone selects which back-ends are listed
// and in what order, and an unknown system gets none.
TEST_F(RegistryTest, SelectionOrderPerSystem) {
  struct row {
    std::string os;
    std::vector<std::string> order;
  };
  const std::vector<row> rows = {
      {"Windows", {"SystemAccess", "NVDA", "Jaws", "WindowEyes", "Dolphin", "PCTalker", "SAPI5"}},
      {"Darwin", {"VoiceOver"}},
      {"Linux", {"SpeechDispatcher", "ESpeak"}},
      {"FreeBSD", {}},
  };
  for (const auto& r : rows) {
    fake.system->os = r.os;
    EXPECT_EQ(names(get_output_classes(p)), r.order) << r.os;
  }
}

// A back-end for Auto's own tests: how it is built and answers is set per test.
struct probe {
  std::string name;
  int priority = 100;
  // Sets what the factory does: it returns a `probe_output`, throws `OutputError`, or throws
  // `os_error`.
  enum { ok, declines, fails } build = ok;
  bool active = false;
  bool system_output = false;
};

// Passes `skip_base` rather than the platform services, so no client library is loaded. It keeps
// `pr_` by reference, so flipping a probe's `active` after `Auto` is built changes what
// `is_active` answers. `speak` and `braille` only log and return false.
class probe_output : public Output {
 public:
  probe_output(const output_info& info, const probe& pr, std::vector<std::string>& log)
      : Output(info, skip_base), pr_(pr), log_(log) {}
  bool is_active() override {
    log_.push_back(pr_.name + ".is_active");
    return pr_.active;
  }
  bool speak(std::u32string_view t, bool i) override {
    log_.push_back(pr_.name + ".speak " + std::string(t.begin(), t.end()) +
                   (i ? " interrupt" : ""));
    return false;
  }
  bool braille(std::u32string_view) override {
    log_.push_back(pr_.name + ".braille");
    return false;
  }

 private:
  const probe& pr_;
  std::vector<std::string>& log_;
};

class AutoTest : public platform_test {
 protected:
  // `infos_` is reserved up front, so `&infos_.back()` stays valid while later infos are pushed. A
  // reallocation would leave the earlier factories with dangling pointers. Each factory captures
  // its probe by reference, so the caller's vector must outlive `Auto`. Every build is logged
  // before the probe's outcome is applied.
  std::vector<output_class> classes_of(const std::vector<probe>& probes) {
    infos_.clear();
    infos_.reserve(probes.size());
    std::vector<output_class> classes;
    for (const auto& pr : probes) {
      output_info i;
      i.class_name = pr.name;
      i.priority = pr.priority;
      i.system_output = pr.system_output;
      infos_.push_back(i);
      const output_info* info = &infos_.back();
      classes.push_back(
          {info, [this, info, &pr](const platform::services&) -> std::unique_ptr<Output> {
             log.push_back("build " + pr.name);
             if (pr.build == probe::declines) throw OutputError();
             if (pr.build == probe::fails) throw platform::os_error("module not found");
             return std::make_unique<probe_output>(*info, pr, log);
           }});
    }
    return classes;
  }
  std::vector<output_info> infos_;
  std::vector<std::string> log;
};

// A declines and is left out. B is inactive, so C, the first active back-end, speaks. D is never
// asked.
TEST_F(AutoTest, LeavesOutDecliningBackEndsAndAsksTheRestInOrder) {
  std::vector<probe> probes = {
      {"A", 100, probe::declines}, {"B"}, {"C", 100, probe::ok, true}, {"D", 100, probe::ok, true}};
  Auto a(classes_of(probes), p);
  EXPECT_THAT(names(a.outputs), ElementsAre("B", "C", "D"));
  log.clear();
  a.speak(U"Edit mode.", true);
  // D is never asked: the first active one wins.
  EXPECT_THAT(log, ElementsAre("B.is_active", "C.is_active", "C.speak Edit mode. interrupt"));

  // The choice is made afresh at every request.
  probes[2].active = false;
  log.clear();
  // `output` with no flag reaches `speak` without an interrupt.
  a.output(U"x");
  EXPECT_THAT(log, ElementsAre("B.is_active", "C.is_active", "D.is_active", "D.speak x"));
}

// An `os_error` from B's factory leaves `Auto`, so C is never built.
TEST_F(AutoTest, AnyOtherConstructionFailureEndsAuto) {
  std::vector<probe> probes = {{"A"}, {"B", 100, probe::fails}, {"C"}};
  EXPECT_THROW(Auto(classes_of(probes), p), platform::os_error);
  EXPECT_THAT(log, ElementsAre("build A", "build B"));
}

TEST_F(AutoTest, NothingActiveIsQuiet) {
  std::vector<probe> probes = {{"A", 100, probe::declines}, {"B"}};
  Auto a(classes_of(probes), p);
  EXPECT_NO_THROW(a.speak(U"x"));
  EXPECT_NO_THROW(a.output(U"x"));
  // With no active back-end, nothing is chosen, so there is no system-output answer.
  EXPECT_EQ(a.is_system_output(), std::nullopt);

  std::vector<probe> none = {{"A", 100, probe::declines}};
  Auto empty(classes_of(none), p);
  EXPECT_TRUE(empty.outputs.empty());
  EXPECT_NO_THROW(empty.speak(U"x", true));
}

// `is_system_output` reports the flag of the back-end chosen at the time of the call. With only
// Engine active it is true; once Reader is active, Reader is chosen and the answer is false.
TEST_F(AutoTest, OutputReachesSpeakOnlyAndSystemOutputFollowsTheChoice) {
  std::vector<probe> probes = {{"Reader"}, {"Engine", 101, probe::ok, true, true}};
  Auto a(classes_of(probes), p);
  log.clear();
  a.output(U"t", true);
  EXPECT_THAT(log, ElementsAre("Reader.is_active", "Engine.is_active", "Engine.speak t interrupt"));
  EXPECT_EQ(a.is_system_output(), std::optional<bool>(true));
  probes[0].active = true;
  EXPECT_EQ(a.is_system_output(), std::optional<bool>(false));
}

// The base `output` calls `speak`, then `braille`. It throws only when neither returned true, and
// the message names the class between angle brackets.
TEST_F(AutoTest, BaseOutputSpeaksThenBraillesAndFailsWhenNeitherDid) {
  struct speaking : Output {
    speaking(std::vector<std::string>& l) : Output(output_info{}, skip_base), log(l) {}
    bool speak(std::u32string_view, bool) override {
      log.push_back("speak");
      return true;
    }
    bool braille(std::u32string_view) override {
      log.push_back("braille");
      return false;
    }
    std::vector<std::string>& log;
  } s(log);
  EXPECT_NO_THROW(s.output(U"x"));
  EXPECT_THAT(log, ElementsAre("speak", "braille"));

  output_info plain;
  Output base(plain, p);
  try {
    base.output(U"x");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Output <Output> does not have any method defined to output");
  }
}

// The fixture starts out as a 32-bit process, so `lib32` is loaded with the stdcall convention.
// The prototype for "Speak" takes a wide string, so an int32 argument is rejected. The prototype
// for "Missing", which the library lacks, is skipped. With neither library set, `lib` stays null
// and nothing more is loaded.
TEST_F(AutoTest, BaseConstructionLoadsTheLibraryForTheProcessWidth) {
  fake.install("a32.dll", {"Speak"});
  fake.install("a64.dll", {"Speak"});
  output_info info;
  info.lib32 = "a32.dll";
  info.lib64 = "a64.dll";
  info.argtypes = {{"Missing", {platform::arg_type::int32}},
                   {"Speak", {platform::arg_type::wide_string}}};

  Output in32(info, p);
  EXPECT_EQ(in32.is_32bit, std::optional<bool>(true));
  ASSERT_EQ(fake.loader->loads.size(), 1u);
  EXPECT_EQ(fake.loader->loads[0].first.filename(), "a32.dll");
  EXPECT_EQ(fake.loader->loads[0].second, platform::convention::stdcall);
  // The prototype was applied; the one for a missing export was skipped.
  EXPECT_THROW(in32.lib->call("Speak", {std::int32_t{1}}), platform::argument_type_error);
  EXPECT_NO_THROW(in32.lib->call("Speak", {std::u16string(u"x")}));

  fake.system->bits32 = false;
  Output in64(info, p);
  EXPECT_EQ(fake.loader->loads.back().first.filename(), "a64.dll");

  Output none(output_info{}, p);
  EXPECT_EQ(none.lib, nullptr);
  EXPECT_EQ(fake.loader->loads.size(), 2u);
}

// The Jaws and WindowEyes libraries are not installed, and both are left out. Here `testIfRunning`
// returning 1 means NVDA is not running, and 0 means it is.
TEST_F(AutoTest, WindowsWithoutJawsAndWindowEyesBuildsTheOtherFive) {
  for (auto f : {"saapi32.dll", "dolapi.dll"}) fake.install(f, {});
  auto nvda = fake.install("nvdaControllerClient32.dll",
                           {"nvdaController_testIfRunning", "nvdaController_speakText"});
  nvda->results["nvdaController_testIfRunning"] = 1;
  fake.install("pctkusr.dll", {"PCTKStatus"});
  auto sapi = std::make_shared<fake_com_object>();
  // The voice token collection reports a count of zero.
  sapi->methods["GetVoices"] = [](auto&) {
    auto tokens = std::make_shared<fake_com_object>();
    tokens->properties["Count"] = std::int32_t{0};
    return platform::com_value(std::shared_ptr<platform::com_object>(tokens));
  };
  fake.com->registry["SAPI.SPVoice"] = [&] { return sapi; };
  Auto a(p);
  EXPECT_THAT(names(a.outputs),
              ElementsAre("SystemAccess", "NVDA", "Dolphin", "PCTalker", "SAPI5"));
  // Client libraries load in selection order, PC-Talker's in the C convention.
  ASSERT_EQ(fake.loader->loads.size(), 4u);
  EXPECT_EQ(fake.loader->loads[0].first.filename(), "saapi32.dll");
  EXPECT_EQ(fake.loader->loads[3].first.filename(), "pctkusr.dll");
  EXPECT_EQ(fake.loader->loads[3].second, platform::convention::c);

  // No screen reader runs: the system speech engine speaks.
  a.speak(U"hello", true);
  EXPECT_EQ(a.is_system_output(), std::optional<bool>(true));
  EXPECT_EQ(sapi->calls.back().first, "Speak");

  // NVDA runs: it speaks, the engine does not.
  nvda->results["nvdaController_testIfRunning"] = 0;
  const auto sapi_calls = sapi->calls.size();
  a.speak(U"hello");
  EXPECT_EQ(nvda->calls.back(), (lib_call{"nvdaController_speakText", {std::u16string(u"hello")}}));
  EXPECT_EQ(sapi->calls.size(), sapi_calls);
  EXPECT_EQ(a.is_system_output(), std::optional<bool>(false));
}

TEST_F(AutoTest, AMissingClientLibraryEndsConstruction) {
  fake.install("saapi32.dll", {});  // NVDA's library is not there
  EXPECT_THROW(Auto a(p), platform::os_error);
}

// On the fixture's default Windows, the result is one entry: speechkit/lib with the DLLs found
// there. The readme is not listed. On Linux the result is empty.
TEST_F(AutoTest, FindDatafilesListsTheKitLibrariesOnWindowsOnly) {
  auto result = find_datafiles(p);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].first, std::filesystem::path("speechkit") / "lib");
  EXPECT_TRUE(result[0].second.empty());
  fake.install("nvdaControllerClient32.dll", {});
  fake.install("readme.txt", {});
  EXPECT_THAT(find_datafiles(p)[0].second,
              ElementsAre(fake.app / "speechkit" / "lib" / "nvdaControllerClient32.dll"));
  fake.system->os = "Linux";
  EXPECT_TRUE(find_datafiles(p).empty());
}

}  // namespace
}  // namespace velmora::speech::testing

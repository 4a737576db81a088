// The Windows back-ends on fakes: the exact calls each makes, when each says
// it is active, and which construction failures decline.
#include <gmock/gmock.h>

#include "fakes.hpp"
#include "speech/backends.hpp"

namespace velmora::speech::testing {
namespace {

using pf::com_value;
using ::testing::ElementsAre;
using calls_t = std::vector<std::pair<std::string, std::vector<com_value>>>;
using lib_calls = std::vector<lib_call>;

// Converts a fake's pointer to the base pointer type that com_value holds, so expected call
// arguments and property values compare equal to what the back-end passed.
std::shared_ptr<pf::com_object> as_object(std::shared_ptr<fake_com_object> o) { return o; }

class ComBackendTest : public platform_test {
 protected:
  // Makes the fake registry answer every creation of `progid` with this one shared object, and
  // returns it so the test can script its methods and read its recorded calls.
  std::shared_ptr<fake_com_object> registered(const std::string& progid) {
    auto o = std::make_shared<fake_com_object>();
    fake.com->registry[progid] = [o] { return o; };
    return o;
  }
};

TEST_F(ComBackendTest, JawsSpeaksWithSixSpacesAndHandsOnTheInterruptFlag) {
  auto jaws = registered("jfwapi");  // FreedomSci.JawsApi is not registered
  Jaws j(p);
  // Jaws tries the ProgIDs in this order and keeps the first that creates; here the first fails,
  // so both appear.
  EXPECT_THAT(fake.com->attempts, ElementsAre("FreedomSci.JawsApi", "jfwapi"));
  j.speak(U"Edit mode.", true);
  j.speak(U"");
  j.braille(U"a\"b\\c");
  // Each spoken text gains six leading spaces, so even empty text becomes six spaces, and the
  // interrupt flag passes through unchanged, defaulting to false. Braille goes through RunFunction
  // as a BrailleString call: the double quote becomes an apostrophe so it cannot end the quoted
  // argument, while the backslash stays as it is.
  EXPECT_EQ(jaws->calls, (calls_t{{"SayString", {u"      Edit mode.", true}},
                                  {"SayString", {u"      ", false}},
                                  {"RunFunction", {u"BrailleString(\"a'b\\c\")"}}}));
}

TEST_F(ComBackendTest, JawsIsActiveThroughItsProbeOrItsWindow) {
  auto jaws = registered("FreedomSci.JawsApi");
  Jaws j(p);
  bool probe = true;
  // The lambda captures `probe` by reference, so later changes to it change what SayString answers
  // without re-scripting the method.
  jaws->methods["SayString"] = [&](auto&) { return com_value(probe); };
  EXPECT_TRUE(j.is_active());
  EXPECT_TRUE(fake.windows->lookups.empty());  // the probe answered

  probe = false;
  EXPECT_FALSE(j.is_active());
  // With the probe answering false, adding the JFWUI2/JAWS window pair to the fake makes Jaws
  // active, so the window is the fallback check.
  fake.windows->present.insert({u"JFWUI2", u"JAWS"});
  EXPECT_TRUE(j.is_active());

  jaws->failing.insert("SayString");  // a failing probe is inactive, window or not
  const auto lookups = fake.windows->lookups.size();
  EXPECT_FALSE(j.is_active());
  // An unchanged lookup count shows that a failing probe ends the check before any window search.
  EXPECT_EQ(fake.windows->lookups.size(), lookups);
}

TEST_F(ComBackendTest, WindowEyesSilencesFirstWhenInterrupting) {
  auto we = registered("gwspeak.speak");
  WindowEyes w(p);
  // Interrupting sends Silence before the text; the second call, without the flag, sends no
  // Silence.
  w.speak(U"one", true);
  w.speak(U"two");
  EXPECT_EQ(we->calls,
            (calls_t{{"Silence", {}}, {"SpeakString", {u"one"}}, {"SpeakString", {u"two"}}}));
  // Window-Eyes counts as active only through its GWMExternalControl window; speaking successfully
  // does not make it active.
  EXPECT_FALSE(w.is_active());
  fake.windows->present.insert({u"GWMExternalControl", u"External Control"});
  EXPECT_TRUE(w.is_active());
  // A failing window lookup reads as inactive rather than throwing.
  fake.windows->fail = true;
  EXPECT_FALSE(w.is_active());
}

TEST_F(ComBackendTest, WhichCreationFailuresDecline) {
  // Not registered: a COM error, so the back-ends decline.
  EXPECT_THROW(WindowEyes{p}, OutputError);
  EXPECT_THROW(Jaws{p}, OutputError);
  EXPECT_THROW(SAPI5{p}, OutputError);
  // A stale cache with LOCALAPPDATA unset: an argument-type error, declined.
  fake.com->registry["gwspeak.speak"] = []() -> std::shared_ptr<pf::com_object> {
    throw pf::missing_member_error("CLSIDToClassMap");
  };
  EXPECT_THROW(WindowEyes{p}, OutputError);
  // A stale cache whose folder cannot be deleted passes through.
  fake.env->vars["LOCALAPPDATA"] = (tmp.path() / "local").string();
  // Once LOCALAPPDATA names a folder, the constructor goes on to deal with the stale cache there,
  // and the filesystem error from that step is not turned into OutputError.
  EXPECT_THROW(WindowEyes{p}, std::filesystem::filesystem_error);
}

class Sapi5Test : public ComBackendTest {
 protected:
  // Three voice tokens, two of them described as Anna; Count says 3 and Item indexes the token
  // list, so the back-end sees duplicates in engine order. The current voice is token 1, Bert, and
  // AudioOutput starts at 7.
  void SetUp() override {
    voice = registered("SAPI.SPVoice");
    tokens = std::make_shared<fake_com_object>();
    for (auto d : {u"Anna", u"Bert", u"Anna"}) {
      auto t = std::make_shared<fake_com_object>();
      std::u16string desc = d;
      t->methods["GetDescription"] = [desc](auto&) { return com_value(desc); };
      voice_tokens.push_back(t);
    }
    tokens->properties["Count"] = std::int32_t{3};
    // Item reads its first argument as an int32 index, so a back-end passing another integer type
    // would throw from std::get.
    tokens->methods["Item"] = [this](const std::vector<com_value>& a) {
      return com_value(as_object(voice_tokens.at(std::get<std::int32_t>(a.at(0)))));
    };
    voice->methods["GetVoices"] = [this](auto&) { return com_value(as_object(tokens)); };
    voice->properties["Voice"] = as_object(voice_tokens[1]);
    voice->properties["AudioOutput"] = std::int32_t{7};
  }
  // Collects "logger: message" lines from the debug sink.
  std::vector<std::string> debug;
  std::shared_ptr<fake_com_object> voice, tokens;
  std::vector<std::shared_ptr<fake_com_object>> voice_tokens;
};

TEST_F(Sapi5Test, SpeaksEscapedMarkupAsynchronously) {
  SAPI5 s(p);
  EXPECT_TRUE(s.is_active());
  EXPECT_EQ(s.is_system_output(), std::optional<bool>(true));
  voice->calls.clear();
  s.speak(U"a < b", true);
  s.speak(U"x & y > z");  // "&" is escaped too, so text cannot break the markup
  s.speak(U"");
  // The interrupting call first sends an empty Speak with flags 3, which in SAPI is async plus
  // purge-before-speak. Every text is then wrapped in a pitch element and sent with 9, async plus
  // XML. Only "<" and "&" are escaped; ">" stays, and empty text still yields the wrapper.
  EXPECT_EQ(voice->calls,
            (calls_t{{"Speak", {u"", std::int32_t{3}}},
                     {"Speak", {u"<pitch absmiddle=\"0\">a &lt; b</pitch>", std::int32_t{9}}},
                     {"Speak", {u"<pitch absmiddle=\"0\">x &amp; y > z</pitch>", std::int32_t{9}}},
                     {"Speak", {u"<pitch absmiddle=\"0\"></pitch>", std::int32_t{9}}}}));
}

TEST_F(Sapi5Test, PitchRoundsHalfToEven) {
  SAPI5 s(p);
  // The sink is global and captures this fixture, so it is reset below before the fixture and its
  // vector are destroyed.
  set_debug_sink([this](std::string_view logger, std::string_view m) {
    debug.push_back(std::string(logger) + ": " + std::string(m));
  });
  const std::vector<std::pair<double, std::u16string>> rows = {
      {2.5, u"2"}, {3.5, u"4"}, {-0.5, u"0"}, {25, u"25"}, {-2.7, u"-3"}};
  for (const auto& [pitch, shown] : rows) {
    s.set_pitch(pitch);
    // get_pitch returns the value as set, not the rounded one shown in the markup.
    EXPECT_EQ(s.get_pitch(), pitch);
    voice->calls.clear();
    s.speak(U"p");
    EXPECT_EQ(std::get<std::u16string>(voice->calls.at(0).second.at(0)),
              u"<pitch absmiddle=\"" + shown + u"\">p</pitch>");
  }
  set_debug_sink(nullptr);
  EXPECT_EQ(debug.front(), "speechkit.outputs.sapi5: Setting pitch to 2");
  EXPECT_EQ(debug.back(), "speechkit.outputs.sapi5: Setting pitch to -2");
}

TEST_F(Sapi5Test, VoicesAreKeyedByDescriptionInEngineOrder) {
  SAPI5 s(p);
  // The two tokens described as Anna appear once, and names keep the engine's order.
  EXPECT_THAT(s.list_voices(), ElementsAre(u"Anna", u"Bert"));
  EXPECT_EQ(s.get_voice(), u"Bert");
  voice->calls.clear();
  s.set_voice(u"Anna");  // the later of the two voices named Anna
  EXPECT_EQ(voice->calls, (calls_t{{"set Voice", {as_object(voice_tokens[2])}},
                                   {"get AudioOutput", {}},
                                   {"set AudioOutput", {std::int32_t{7}}}}));
  voice->calls.clear();
  // An unknown name throws before any COM call, so the current voice and audio output are
  // untouched.
  EXPECT_THROW(s.set_voice(u"Carl"), std::out_of_range);
  EXPECT_TRUE(voice->calls.empty());

  s.set_rate(4);
  s.set_volume(80);
  EXPECT_EQ(s.get_rate(), 4);
  EXPECT_EQ(s.get_volume(), 80);
}

class ClientLibraryTest : public platform_test {};

TEST_F(ClientLibraryTest, NvdaIsActiveOnlyWhenTheTestReturnsZero) {
  auto lib = fake.install("nvdaControllerClient32.dll",
                          {"nvdaController_testIfRunning", "nvdaController_speakText",
                           "nvdaController_cancelSpeech", "nvdaController_brailleMessage"});
  NVDA n(p);
  for (auto [result, active] :
       std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {-1, false}}) {
    // Only 0 from testIfRunning means running; both 1 and -1 count as not running.
    lib->results["nvdaController_testIfRunning"] = result;
    EXPECT_EQ(n.is_active(), active) << result;
  }
  lib->calls.clear();
  n.speak(U"hi", true);
  n.braille(U"b");  // without asking whether NVDA runs
  // Interrupting calls cancelSpeech before speakText, and neither speak nor braille calls
  // testIfRunning.
  EXPECT_EQ(lib->calls, (lib_calls{{"nvdaController_cancelSpeech", {}},
                                   {"nvdaController_speakText", {std::u16string(u"hi")}},
                                   {"nvdaController_brailleMessage", {std::u16string(u"b")}}}));
  lib->failing.insert("nvdaController_testIfRunning");
  // A throwing testIfRunning reads as inactive instead of propagating.
  EXPECT_FALSE(n.is_active());
}

TEST_F(ClientLibraryTest, NvdaLoadsItsLibraryForTheProcessWidth) {
  fake.install("nvdaControllerClient64.dll", {});
  fake.system->bits32 = false;
  NVDA n(p);
  EXPECT_EQ(fake.loader->loads.at(0).first,
            fake.app / "speechkit" / "lib" / "nvdaControllerClient64.dll");
  EXPECT_EQ(fake.loader->loads.at(0).second, pf::convention::stdcall);
  // The library lacks every function: inactive, never a call through null.
  EXPECT_FALSE(n.is_active());
  EXPECT_THROW(n.speak(U"x"), pf::missing_function);
}

TEST_F(ClientLibraryTest, SystemAccessNeverSilencesAndSpeaksOnlyWhenRunning) {
  auto lib = fake.install("saapi32.dll", {"SA_IsRunning", "SA_SayW", "SA_BrlShowTextW"});
  SystemAccess s(p);
  // SystemAccess reports priority 99.
  EXPECT_EQ(s.info().priority, 99);
  s.speak(U"quiet", true);
  lib->results["SA_IsRunning"] = 1;
  s.speak(U"loud", true);
  s.braille(U"b");
  // Each speak asks SA_IsRunning first and speaks only when it returns non-zero; the first speak
  // is therefore dropped. Interrupting never adds a silence call, and braille skips the running
  // check.
  EXPECT_EQ(lib->calls, (lib_calls{{"SA_IsRunning", {}},
                                   {"SA_IsRunning", {}},
                                   {"SA_SayW", {std::u16string(u"loud")}},
                                   {"SA_BrlShowTextW", {std::u16string(u"b")}}}));
}

TEST_F(ClientLibraryTest, SystemAccessAndDolphinInA64BitProcessAreNeverActive) {
  fake.system->bits32 = false;
  SystemAccess s(p);
  Dolphin d(p);
  // In a 64-bit process no library is loaded at all, leaving the library pointer null.
  EXPECT_EQ(s.lib, nullptr);
  EXPECT_FALSE(s.is_active());
  EXPECT_FALSE(d.is_active());
  EXPECT_TRUE(fake.loader->loads.empty());
  // Interrupting needs the library: an error, not a crash.
  EXPECT_THROW(d.speak(U"x", true), pf::missing_function);
}

TEST_F(ClientLibraryTest, DolphinCallsAndActiveStates) {
  auto lib =
      fake.install("dolapi.dll", {"DolAccess_GetSystem", "DolAccess_Command", "DolAccess_Action"});
  Dolphin d(p);
  for (int system : {0, 2, 16, 1, 4, 8}) {
    lib->results["DolAccess_GetSystem"] = system;
    // Dolphin is active only when GetSystem returns 1, 4 or 8; 0, 2 and 16 are all inactive.
    EXPECT_EQ(d.is_active(), system == 1 || system == 4 || system == 8) << system;
  }
  lib->calls.clear();
  d.speak(U"abc", true);
  d.speak(U"");
  d.speak(U"\U0001F600");  // two UTF-16 units: 4 bytes, plus the null
  // Interrupting sends Action 141 before anything else. Each speak asks GetSystem and then passes
  // the text with its byte length including the terminator: "abc" is 3 units × 2 + 2 = 8, empty
  // text 0 + 2 = 2, and the emoji 2 units × 2 + 2 = 6.
  EXPECT_EQ(lib->calls, (lib_calls{{"DolAccess_Action", {141}},
                                   {"DolAccess_GetSystem", {}},
                                   {"DolAccess_Command", {std::u16string(u"abc"), 8, 1}},
                                   {"DolAccess_GetSystem", {}},
                                   {"DolAccess_Command", {std::u16string(u""), 2, 1}},
                                   {"DolAccess_GetSystem", {}},
                                   {"DolAccess_Command", {std::u16string(u"\U0001F600"), 6, 1}}}));
  lib->results["DolAccess_GetSystem"] = 0;
  lib->calls.clear();
  d.speak(U"abc", true);
  // With GetSystem answering 0, the interrupt action is still sent but no Command follows.
  EXPECT_EQ(lib->calls, (lib_calls{{"DolAccess_Action", {141}}, {"DolAccess_GetSystem", {}}}));
}

TEST_F(ClientLibraryTest, PcTalkerSpeaksCodePage932InTheCConvention) {
  auto lib = fake.install("pctkusr.dll", {"PCTKStatus", "PCTKPRead", "PCTKVReset"});
  PCTalker t(p);
  // PC-Talker's library is loaded with the C calling convention, unlike the others.
  EXPECT_EQ(fake.loader->loads.at(0).second, pf::convention::c);
  EXPECT_FALSE(t.is_active());
  lib->results["PCTKStatus"] = 3;
  // PCTKStatus returning 3 makes it active; before that it is inactive.
  EXPECT_TRUE(t.is_active());
  lib->calls.clear();
  t.speak(U"café", true);
  t.speak(U"\u3042\u3044");
  // Text is encoded in code page 932, where "é" has no form and becomes "?", and each of the two
  // kana takes two bytes. Interrupting calls PCTKVReset before PCTKPRead, whose other two
  // arguments are fixed at 0 and 1.
  EXPECT_EQ(lib->calls, (lib_calls{{"PCTKVReset", {}},
                                   {"PCTKPRead", {std::string("caf?"), 0, 1}},
                                   {"PCTKPRead", {std::string("\x82\xa0\x82\xa2"), 0, 1}}}));
  // Its status call is not guarded: an error reaches the caller.
  lib->failing.insert("PCTKStatus");
  EXPECT_THROW(t.is_active(), std::runtime_error);
}

}  // namespace
}  // namespace velmora::speech::testing

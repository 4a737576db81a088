// Client-library lookup, the general library loader, and COM object loading
// with its wrapper-cache recovery.
#include <gmock/gmock.h>

#include <fstream>

#include "fakes.hpp"
#include "speech/com.hpp"
#include "speech/libload.hpp"
#include "speech/load_library.hpp"

namespace velmora::speech::testing {
namespace {

using ::testing::ElementsAre;

class LoadLibraryTest : public platform_test {};

// With only the alternative present the load goes to app/lib/speechkit/lib with stdcall for false;
// once the kit copy exists it wins, and true asks for the C convention.
TEST_F(LoadLibraryTest, KitFolderFirstThenTheAlternative) {
  const auto kit = fake.app / "speechkit" / "lib" / "saapi32.dll";
  const auto alt = fake.app / "lib" / "speechkit" / "lib" / "saapi32.dll";
  std::filesystem::create_directories(alt.parent_path());
  std::ofstream(alt) << "alternative";

  load_library("saapi32.dll", false, p);
  std::ofstream(kit) << "kit";
  load_library("saapi32.dll", true, p);
  EXPECT_THAT(fake.loader->loads, ElementsAre(std::pair{alt, pf::convention::stdcall},
                                              std::pair{kit, pf::convention::c}));
}

// With the file in neither folder, the error comes from loading the kit-folder path, which is the
// first and only attempt recorded.
TEST_F(LoadLibraryTest, MissingFromBothFailsOnTheKitFolder) {
  EXPECT_THROW(load_library("dolapi.dll", false, p), pf::os_error);
  EXPECT_EQ(fake.loader->loads.at(0).first, fake.app / "speechkit" / "lib" / "dolapi.dll");
}

class LibloadTest : public platform_test {};

// The extension and name form follow the system and the folder follows the width, relative to the
// current directory: Linux, 32-bit and "foo" give cwd/x86/libfoo.so.
TEST_F(LibloadTest, FindLibraryPathPerSystemAndWidth) {
  const auto cwd = std::filesystem::current_path();
  struct row {
    std::string os;
    bool bits32;
    std::filesystem::path expected;
  };
  const std::vector<row> rows = {
      {"Windows", true, cwd / "x86" / "foo.dll"},
      {"Windows", false, cwd / "x64" / "foo.dll"},
      {"Linux", true, cwd / "x86" / "libfoo.so"},
      {"Darwin", true, cwd / "x86" / "libfoo.dylib"},
  };
  for (const auto& r : rows) {
    fake.system->os = r.os;
    fake.system->bits32 = r.bits32;
    EXPECT_EQ(libload::find_library_path("foo", "x86", "x64", p), r.expected) << r.os;
  }
  fake.system->os = "Windows";
  // The extension is added even when the name already ends in it, so foo.dll becomes foo.dll.dll.
  EXPECT_EQ(libload::find_library_path("foo.dll", "x86", "x64", p).filename(), "foo.dll.dll");
  // Passing "." as both folders puts the library straight into the current directory.
  EXPECT_EQ(libload::find_library_path("foo", ".", ".", p), cwd / "foo.dll");
  EXPECT_EQ(libload::get_library_extension(p), ".dll");
  EXPECT_EQ(libload::get_functype(p), pf::convention::stdcall);
  fake.system->os = "Linux";
  EXPECT_EQ(libload::get_functype(p), pf::convention::c);
}

// The "Windows" entry exists only when the given name is "Windows"; for Linux the table has two
// entries.
TEST_F(LibloadTest, WindowsEntryOnlyWhenStartedOnWindows) {
  EXPECT_EQ(libload::TYPES("Windows").count("Windows"), 1u);
  EXPECT_EQ(libload::TYPES("Linux").count("Windows"), 0u);
  EXPECT_EQ(libload::TYPES("Linux").size(), 2u);
}

// A system name with no table entry makes each of these five calls throw missing_entry.
TEST_F(LibloadTest, UnknownSystemFailsEveryLookup) {
  fake.system->os = "Plan 9";
  EXPECT_THROW(libload::find_library_path("foo", ".", ".", p), libload::missing_entry);
  EXPECT_THROW(libload::get_functype(p), libload::missing_entry);
  EXPECT_THROW(libload::get_library_extension(p), libload::missing_entry);
  EXPECT_THROW(libload::_do_load("x", p), libload::missing_entry);
  EXPECT_THROW(libload::load_library("foo", ".", ".", p), libload::missing_entry);
}

// 64-bit Linux picks x64/libfoo.so and loads it with the C convention.
TEST_F(LibloadTest, LoadsWithThePlatformConventionAndReportsANullLoad) {
  fake.system->os = "Linux";
  fake.system->bits32 = false;
  const auto file = tmp.path() / "x64" / "libfoo.so";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "lib";
  EXPECT_NE(libload::load_library("foo", tmp.path() / "x86", tmp.path() / "x64", p), nullptr);
  EXPECT_EQ(fake.loader->loads.back(), std::pair(file, pf::convention::c));

  // The file exists, but yield_null makes the loader return null; load_library turns that into
  // LibraryLoadError naming the library and the full path it tried.
  fake.loader->yield_null = true;
  try {
    libload::load_library("foo", tmp.path() / "x86", tmp.path() / "x64", p);
    FAIL() << "no error";
  } catch (const libload::LibraryLoadError& e) {
    EXPECT_EQ(std::string(e.what()),
              "unable to load 'foo'. Provided library path: '" + file.string() + "'");
  }
}

class ComLoadingTest : public platform_test {
 protected:
  // One shared object, so a test can check that load_com returned exactly this pointer.
  std::shared_ptr<pf::com_object> object = std::make_shared<fake_com_object>();
  void registered(const std::string& id) {
    fake.com->registry[id] = [this] { return object; };
  }
  // The factory throws missing_member_error on its first `times` calls, then returns the object; n
  // is the std::function's own copy and counts across calls.
  void stale(const std::string& id, int times) {
    fake.com->registry[id] = [this, times, n = 0]() mutable -> std::shared_ptr<pf::com_object> {
      if (n++ < times) throw pf::missing_member_error("CLSIDToPackageMap");
      return object;
    };
  }
  // gen_py under LOCALAPPDATA/Temp, with LOCALAPPDATA set by make_cache.
  std::filesystem::path cache() { return tmp.path() / "local" / "Temp" / "gen_py"; }
  void make_cache() {
    std::filesystem::create_directories(cache() / "4.0");
    std::ofstream(cache() / "4.0" / "wrapper.py") << "stale";
    fake.env->vars["LOCALAPPDATA"] = (tmp.path() / "local").string();
  }
};

TEST_F(ComLoadingTest, FirstCreatableProgidWins) {
  registered("jfwapi");
  // "FreedomSci.JawsApi" is not registered, so create throws for it, and the next ProgID is tried
  // and returned.
  EXPECT_EQ(load_com({"FreedomSci.JawsApi", "jfwapi"}, *fake.com), object);
  EXPECT_THAT(fake.com->attempts, ElementsAre("FreedomSci.JawsApi", "jfwapi"));
}

// Each ProgID is attempted once, none when the list is empty, and both cases end with the same
// com_error message.
TEST_F(ComLoadingTest, NoneCreatableOrNoneGiven) {
  for (auto ids : {std::vector<std::string>{"a", "b"}, std::vector<std::string>{}}) {
    fake.com->attempts.clear();
    try {
      load_com(ids, *fake.com);
      FAIL() << "no error";
    } catch (const pf::com_error& e) {
      EXPECT_STREQ(e.what(), "Unable to load any of the provided com objects.");
    }
    EXPECT_EQ(fake.com->attempts.size(), ids.size());
  }
}

// The first load clears the read-only flag and asks for the generation folder; the second load
// asks nothing more.
TEST_F(ComLoadingTest, ReadOnlyCacheIsPreparedOnce) {
  registered("x");
  fake.com->read_only = true;
  load_com({"x"}, *fake.com);
  load_com({"x"}, *fake.com);
  EXPECT_FALSE(fake.com->read_only);
  EXPECT_EQ(fake.com->generation_folder_calls, 1);
}

// "first" fails once with a missing member; the gen_py folder is deleted, wrappers are discarded
// once and "first" succeeds on its retry, while keep.txt beside the cache survives.
TEST_F(ComLoadingTest, StaleCacheIsDeletedAndCreationTriedOnceMore) {
  stale("first", 1);
  registered("second");
  make_cache();
  std::ofstream(tmp.path() / "local" / "Temp" / "keep.txt") << "other";
  EXPECT_EQ(_load_com({"first", "second"}, p), object);
  // The second ProgID was not tried after the missing member; both again after.
  EXPECT_THAT(fake.com->attempts, ElementsAre("first", "first"));
  EXPECT_EQ(fake.com->discards, 1);
  EXPECT_FALSE(std::filesystem::exists(cache()));
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "local" / "Temp" / "keep.txt"));
}

// A second missing-member error on the retry is passed on, with two attempts recorded in all.
TEST_F(ComLoadingTest, RecoveryFailuresPassOn) {
  stale("x", 2);
  make_cache();
  EXPECT_THROW(_load_com({"x"}, p), pf::missing_member_error);  // stale twice: no third try
  EXPECT_EQ(fake.com->attempts.size(), 2u);

  // Recovery now fails with filesystem_error before any retry, so only one attempt is recorded.
  stale("x", 1);
  fake.com->attempts.clear();  // the cache is gone now
  EXPECT_THROW(_load_com({"x"}, p), std::filesystem::filesystem_error);
  EXPECT_EQ(fake.com->attempts.size(), 1u);

  // Without LOCALAPPDATA, recovery fails with argument_type_error.
  fake.env->vars.clear();
  stale("x", 1);
  EXPECT_THROW(_load_com({"x"}, p), pf::argument_type_error);
}

}  // namespace
}  // namespace velmora::speech::testing

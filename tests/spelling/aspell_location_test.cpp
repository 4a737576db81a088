// Finding Aspell, its command line, and the exchanges against the real
// Aspell with a home folder of its own.
#include <gtest/gtest.h>

#include "spelling/aspell_exchanges.hpp"
#include "spelling/aspell_fixture.hpp"
#include "spelling/aspell_location.hpp"
#include "support/u.hpp"

namespace velmora::spelling {
namespace {

namespace fs = std::filesystem;
using testing::temp_folder;
using testing::U;
using testing::write_bytes;

// Writes a tiny shell script and makes it owner-executable, so lookups that require an existing
// executable file accept it.
void make_file(const fs::path& p) {
  fs::create_directories(p.parent_path());
  write_bytes(p, "#!/bin/sh\n");
  fs::permissions(p, fs::perms::owner_all);
}

// Each test gets its own temporary application and per-user folders, and a PATH holding only a
// missing folder, so no Aspell installed on the system is found.
struct location_case : ::testing::Test {
  temp_folder t;
  aspell_setup setup;
  // Declared after `t`, so the temporary folder exists when this is built; the old PATH comes back
  // when the test ends.
  testing::scoped_env path{"PATH", (t / "nowhere").string()};
  location_case() {
    setup.application_directory = t / "app";
    setup.user_dict_directory = t / "user/aspell/dict";
    setup.user_data_directory = t / "user/aspell/data";
    fs::create_directories(setup.application_directory);
  }
};

TEST_F(location_case, RuntimeBesideTheProgramThenOverrideThenSearchPath) {
  EXPECT_FALSE(aspell_executable(setup));
  EXPECT_FALSE(aspell_command(setup, {"list"}));

  make_file(t / "bin/aspell");
  // Empty and missing PATH entries are skipped, and the search still reaches the folder that holds
  // the script.
  testing::scoped_env found("PATH", "/nonexistent::" + (t / "bin").string());
  EXPECT_EQ(aspell_executable(setup), t / "bin/aspell");

  // An override naming a folder or nothing is passed over.
  setup.aspell_path = U((t / "bin").string());
  EXPECT_EQ(aspell_executable(setup), t / "bin/aspell");
  setup.aspell_path = U((t / "gone/aspell").string());
  EXPECT_EQ(aspell_executable(setup), t / "bin/aspell");
  make_file(t / "mine/aspell");
  setup.aspell_path = U((t / "mine/aspell").string());
  EXPECT_EQ(aspell_executable(setup), t / "mine/aspell");
  // The override is used even though no runtime sits beside the program yet.
  EXPECT_FALSE(bundled_aspell_executable(setup.application_directory));

  make_file(t / "app/aspell/aspell");
  // A runtime beside the program beats both the override and PATH.
  EXPECT_EQ(aspell_executable(setup), t / "app/aspell/aspell");
  make_file(t / "app/aspell/bin/aspell");
  // Inside the runtime folder, bin/aspell is preferred over aspell directly in it.
  EXPECT_EQ(aspell_executable(setup), t / "app/aspell/bin/aspell");
  EXPECT_EQ(bundled_aspell_executable(setup.application_directory), t / "app/aspell/bin/aspell");
}

TEST_F(location_case, RuntimeRootAndPerUserFoldersMakeTheOptions) {
  // A runtime in "bin" and one directly in "aspell" share the root.
  make_file(t / "app/aspell/bin/aspell");
  fs::create_directories(t / "app/aspell/data");
  fs::create_directories(setup.user_dict_directory);
  fs::create_directories(setup.user_data_directory);
  const std::string exe = (t / "app/aspell/bin/aspell").string();
  const std::string data = "--data-dir=" + (t / "app/aspell/data").string();
  // Empty per-user folders add nothing.
  EXPECT_EQ(*aspell_command(setup, {"--lang=en", "list"}), (command_line{exe, data, "--lang=en", "list"}));

  write_bytes(setup.user_dict_directory / "en_ZZ.multi", "");
  write_bytes(setup.user_data_directory / "en.dat", "");
  // Once the dictionary folder holds a file, both per-user options appear between --data-dir and
  // the caller's arguments; lang_option builds the "--lang=" argument.
  EXPECT_EQ(*aspell_command(setup, {lang_option(U"en_GB"), "list"}),
            (command_line{exe, data, "--dict-dir=" + setup.user_dict_directory.string(),
                          "--local-data-dir=" + setup.user_data_directory.string(), "--lang=en_GB", "list"}));

  // A missing dictionary folder adds neither per-user option.
  fs::remove_all(setup.user_dict_directory);
  EXPECT_EQ(*aspell_command(setup, {"list"}), (command_line{exe, data, "list"}));

  fs::remove_all(t / "app/aspell/bin");
  make_file(t / "app/aspell/aspell");
  // With no arguments given, the command holds only the executable and its data folder.
  EXPECT_EQ(*aspell_command(setup, {}), (command_line{(t / "app/aspell/aspell").string(), data}));
}

TEST_F(location_case, OverrideInABinFolderOfAnyCaseTakesItsParentAsRoot) {
  for (const char* bin : {"BIN", "Bin", "bin"}) {
    const fs::path root = t / "rt" / bin;
    make_file(root / bin / "aspell");
    fs::create_directories(root / "data");
    setup.aspell_path = U((root / bin / "aspell").string());
    const auto cmd = aspell_command(setup, {});
    ASSERT_TRUE(cmd);
    // Two entries, the executable and --data-dir, show that the root is the parent of the bin
    // folder whatever its case.
    ASSERT_EQ(cmd->size(), 2u) << bin;
    EXPECT_EQ((*cmd)[1], "--data-dir=" + (root / "data").string());
  }
}

TEST(UserAspellFolders, LiveInTheDataFolder) {
  temp_folder t;
  const aspell_user_folders f = user_aspell_folders(t / "data");
  EXPECT_EQ(f.root, t / "data/aspell");
  EXPECT_EQ(f.dict, t / "data/aspell/dict");
  EXPECT_EQ(f.data, t / "data/aspell/data");
  EXPECT_EQ(f.licenses, t / "data/aspell/licenses");
  create_user_aspell_folders(f);
  // A second call on existing folders succeeds.
  create_user_aspell_folders(f);
  EXPECT_TRUE(fs::is_directory(f.licenses));
}

// The real Aspell (packages aspell and aspell-en), its personal word list
// in a home folder of the test's own.
struct real_aspell : ::testing::Test {
  temp_folder t;
  // Points HOME at the test's own folder so Aspell's personal word list is written there and not
  // in the user's home.
  testing::scoped_env home{"HOME", (t / "home").string()};
  aspell_setup setup;
  real_aspell() {
    fs::create_directories(t / "home");
    setup.application_directory = t / "app";
    setup.user_dict_directory = t / "dict";
    setup.user_data_directory = t / "data";
  }
  // Dereferences the result, relying on the real Aspell being found through the inherited PATH.
  command_line cmd(std::vector<std::string> args) { return *aspell_command(setup, args); }
};

TEST_F(real_aspell, ChecksSuggestsAndAddsWords) {
  const std::vector<std::u32string> words = {U"hello", U"wrld", U"world", U"zorbleflax", U"well-known"};
  EXPECT_EQ(misspelt_words(cmd({"--lang=en", "list"}), words),
            (std::vector<std::u32string>{U"wrld", U"zorbleflax"}));
  const auto s = suggestions(cmd({"--lang=en", "pipe"}), U"wrld");
  EXPECT_NE(std::find(s.begin(), s.end(), U"world"), s.end());
  EXPECT_TRUE(suggestions(cmd({"--lang=en", "pipe"}), U"hello").empty());

  // An empty result means the word was saved; it lands in .aspell.en.pws under the test's HOME and
  // is no longer reported.
  EXPECT_EQ(add_word(cmd({"--lang=en", "pipe"}), U"zorbleflax"), U"");
  EXPECT_NE(testing::read_bytes(t / "home/.aspell.en.pws").find("zorbleflax"), std::string::npos);
  EXPECT_EQ(misspelt_words(cmd({"--lang=en", "list"}), words), std::vector<std::u32string>{U"wrld"});
}

TEST_F(real_aspell, AccentedWordsSurviveANonUtf8Locale) {
  testing::scoped_env all("LC_ALL", "C");
  // Even under the C locale, the accented word reaches Aspell and returns intact.
  EXPECT_EQ(misspelt_words(cmd({"--lang=en", "list"}), {U"hellö", U"hello"}), std::vector<std::u32string>{U"hellö"});
}

TEST_F(real_aspell, AddWordThatCannotBeSavedReportsAspellsError) {
  fs::create_directories(t / "home/.aspell.en.pws");  // a folder where the list should go
  // The text returned is Aspell's own error message about the word list.
  const std::u32string err = add_word(cmd({"--lang=en", "pipe"}), U"zorbleflax");
  EXPECT_NE(err.find(U"can not be opened for writing"), std::u32string::npos) << testing::S(err);
}

TEST_F(real_aspell, UnknownLanguageFailsTheCheck) {
  // An unknown language makes Aspell fail, which becomes an exception rather than an empty list.
  EXPECT_THROW(misspelt_words(cmd({"--lang=xx_NOPE", "list"}), {U"hello"}), aspell_error);
}

TEST_F(real_aspell, ListsAndUsesADictionaryInstalledPerUser) {
  EXPECT_EQ(available_aspell_languages(setup).empty(), false);
  testing::build_test_dictionary(setup.user_dict_directory);
  const auto names = available_aspell_languages(setup);
  EXPECT_NE(std::find(names.begin(), names.end(), U"en_ZZ"), names.end());
  // The listing is sorted and, once the dictionary is built, includes the per-user en_ZZ.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(misspelt_words(cmd({"--lang=en_ZZ", "list"}), {U"velmorra", U"zorbix", U"wrld"}),
            std::vector<std::u32string>{U"wrld"});
}

}  // namespace
}  // namespace velmora::spelling

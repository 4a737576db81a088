// Application paths, safe file names and the Windows special folders.
#include <gmock/gmock.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "fakes.hpp"
#include "speech/app_paths.hpp"
#include "speech/winpaths.hpp"

namespace velmora::speech::testing {
namespace {

namespace ap = app_paths;
namespace wp = winpaths;

// Path separators, wildcard and quote characters, tab, newline, semicolon, comma and № are
// dropped, and leading and trailing spaces and dots are trimmed, so "..." comes out empty. Letters
// of any script, digits, superscripts, fractions, inner dots and the listed punctuation are kept.
TEST(SafeFilenameTest, Cases) {
  const std::vector<std::pair<std::u32string, std::u32string>> rows = {
      {U"a/b\\c:d*e?f\"g<h>i|j", U"abcdefghij"},
      {U"  ..word.. ", U"word"},
      {U"my notes.v2.md", U"my notes.v2.md"},
      {U"Café Ünïcode", U"Café Ünïcode"},
      {U"日本語 Ελληνικά", U"日本語 Ελληνικά"},
      {U"x²½", U"x²½"},
      {U"a\tb\nc;d,e№f", U"abcdef"},
      {U"...", U""},
      {U"'-_.()[]{}!@#$%^&+=`~", U"'-_.()[]{}!@#$%^&+=`~"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(ap::safe_filename(in), out);
  // A 502-character name comes back whole, so no length limit cuts a name of that size.
  const std::u32string long_name = U"a" + std::u32string(500, U'b') + U"c";
  EXPECT_EQ(ap::safe_filename(long_name), long_name);
}

class AppPathsTest : public platform_test {
 protected:
  // HOME points into the temporary folder, so every per-system path below is built from home().
  void SetUp() override { fake.env->vars["HOME"] = (tmp.path() / "home").string(); }
  std::filesystem::path home() { return tmp.path() / "home"; }
};

// Outside a frozen build, the executable directory, the app path, the embedded data path and the
// main program's module path are all the executable's folder. Other components get a subfolder
// named after them.
TEST_F(AppPathsTest, FoldersBesideTheExecutable) {
  EXPECT_FALSE(ap::is_frozen());
  EXPECT_EQ(ap::get_executable(p), fake.app / "velmora");
  for (auto f : {ap::executable_directory(p), ap::app_path(p), ap::embedded_data_path(p),
                 ap::module_path(ap::component::main_program, p)})
    EXPECT_EQ(f, fake.app);
  EXPECT_EQ(ap::module_path(ap::component::speechkit, p), fake.app / "speechkit");
  EXPECT_EQ(ap::module_path(ap::component::app_paths, p), fake.app / "app_paths");
}

TEST_F(AppPathsTest, DataDocumentsAndApplicationsPerSystem) {
  fake.system->os = "Linux";
  // On Linux the data folder is hidden in HOME and its space becomes an underscore: "My App" gives
  // ".My_App". Documents are HOME itself, and there is no applications folder.
  EXPECT_EQ(ap::app_data_path("My App", p), home() / ".My_App");
  EXPECT_EQ(ap::documents_path(p), home());
  EXPECT_EQ(ap::get_applications_path(p), std::nullopt);

  fake.system->os = "Darwin";
  // On Darwin the name keeps its space under Library/Application Support.
  EXPECT_EQ(ap::app_data_path("My App", p), home() / "Library" / "Application Support" / "My App");
  EXPECT_EQ(ap::documents_path(p), home() / "Documents");
  EXPECT_EQ(ap::get_applications_path(p), std::filesystem::path("/Applications"));

  fake.system->os = "Windows";
  // On Windows each path comes from the special-folder service, looked up by numeric id.
  fake.folders->folders = {
      {26, u"C:/Users/u/AppData/Roaming"}, {5, u"C:/Users/u/Documents"}, {38, u"C:/Program Files"}};
  EXPECT_EQ(ap::app_data_path("My App", p),
            std::filesystem::path("C:/Users/u/AppData/Roaming") / "My App");
  EXPECT_EQ(ap::documents_path(p), std::filesystem::path("C:/Users/u/Documents"));
  EXPECT_EQ(ap::get_applications_path(p), std::filesystem::path("C:/Program Files"));
  // With no folders answered, the Windows lookup throws WinPathsException instead of returning an
  // empty path.
  fake.folders->folders.clear();
  EXPECT_THROW(ap::app_data_path("x", p), wp::WinPathsException);

  fake.system->os = "Haiku";
  // A system name the code does not know throws runtime_error.
  EXPECT_THROW(ap::app_data_path("x", p), std::runtime_error);
}

TEST_F(AppPathsTest, EnsurePathCreatesTheMissingChainOnly) {
  fake.system->os = "Linux";
  // prepare_app_data_path creates the whole missing chain and returns it.
  const auto made = ap::prepare_app_data_path("Velmora", p);
  EXPECT_EQ(made, home() / ".Velmora");
  EXPECT_TRUE(std::filesystem::is_directory(made));
  std::ofstream(tmp.path() / "file") << "x";
  // ensure_path returns an existing path unchanged, leaving a regular file in place.
  EXPECT_EQ(ap::ensure_path(tmp.path() / "file", p), tmp.path() / "file");  // a file counts as done
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp.path() / "file"));
  // "." comes back as it was given, not made absolute.
  EXPECT_EQ(ap::ensure_path(".", p), std::filesystem::path("."));
}

// The real opener: the desktop's xdg-open, here a script on PATH that
// records its arguments.
TEST(StartFileTest, StartsXdgOpenWithThePathAndDoesNotWait) {
  temp_folder tmp;
  const auto log = tmp.path() / "opened";
  // The script writes its arguments, each followed by '|', to a .tmp file and then renames it, so
  // the log appears whole and the polling loop never reads half a line.
  std::ofstream(tmp.path() / "xdg-open")
      << "#!/bin/sh\nprintf '%s|' \"$@\" > " << log.string() << ".tmp && mv " << log.string()
      << ".tmp " << log.string() << "\n";
  // owner_all makes the script executable, so the PATH lookup can run it.
  std::filesystem::permissions(tmp.path() / "xdg-open", std::filesystem::perms::owner_all);
  const std::string old_path = getenv("PATH");
  // Putting tmp first on PATH makes this script the xdg-open that start_file finds.
  setenv("PATH", (tmp.path().string() + ":" + old_path).c_str(), 1);
  ap::start_file(tmp.path() / "a file.md");
  setenv("PATH", old_path.c_str(), 1);
  // start_file does not wait for the opener, so the log may not exist yet; poll for it for up to
  // ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(log) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(log);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  // Exactly one argument arrives, the path with its space intact, so the path is not split into
  // words.
  EXPECT_EQ(got, (tmp.path() / "a file.md").string() + "|");

  // With only tmp on PATH and the script gone, no opener can be started, and start_file throws
  // system_error.
  setenv("PATH", tmp.path().c_str(), 1);
  std::filesystem::remove(tmp.path() / "xdg-open");
  EXPECT_THROW(ap::start_file(tmp.path() / "x"), std::system_error);
  setenv("PATH", old_path.c_str(), 1);
}

TEST(WinpathsTest, ResultCodes) {
  // A zero result is returned as it is. Any other code throws, with the code printed as a signed
  // decimal: 0x80070057 read as int32 is -2147024809.
  EXPECT_EQ(wp::_err_unless_zero(0), 0);
  const std::vector<std::pair<std::int32_t, std::string>> rows = {
      {1, "Failed to retrieve windows path: 1"},
      {static_cast<std::int32_t>(0x80070057u), "Failed to retrieve windows path: -2147024809"}};
  for (const auto& [code, text] : rows) {
    try {
      wp::_err_unless_zero(code);
      ADD_FAILURE() << code;
    } catch (const wp::WinPathsException& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
}

TEST(WinpathsTest, LookupsAskTheShellEachTime) {
  fake_special_folders folders;
  folders.folders = {{5, u"C:\\Users\\u\\Documents"}, {28, u"C:\\Local"}};
  // get_my_documents is the same function as get_personal and asks for id 5, not
  // CSIDL_MYDOCUMENTS. With the lookups below, the recorded ids are 5, 5, 5 and 28, so nothing is
  // cached.
  EXPECT_EQ(wp::get_my_documents(folders), wp::get_personal(folders));
  EXPECT_EQ(wp::get_personal(folders).u16string(), u"C:\\Users\\u\\Documents");
  EXPECT_EQ(wp::get_local_appdata(folders).u16string(), u"C:\\Local");
  EXPECT_THAT(folders.asked, ::testing::ElementsAre(5, 5, 5, 28));
  // get_recent asks for an id the service does not hold.
  EXPECT_THROW(wp::get_recent(folders), wp::WinPathsException);  // S_FALSE is no empty path
  EXPECT_EQ(&wp::get_my_documents, &wp::get_personal);
  static_assert(wp::PathConstants::CSIDL_MYDOCUMENTS == 12 &&
                wp::PathConstants::CSIDL_PERSONAL == 5);
}

}  // namespace
}  // namespace velmora::speech::testing

// Installing dictionary archives that the tests build: sorting members into
// the user's folders, member names judged as a Windows archive would be,
// hostile archives refused before a byte is written, size bounds, and copies
// that never follow a link.
#include "spelling/dictionary_archive.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "support/temp_folder.hpp"
#include "spelling/aspell_fixture.hpp"
#include "spelling/zip_builder.hpp"

namespace velmora::spelling {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;
using testing::write_zip;
using testing::zip_member;

// Every file, link and folder below `root`, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    // Checked before is_directory, which follows links, so a link to a folder is listed as a link.
    if (it->is_symlink()) rel += " -> link";
    else if (it->is_directory()) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class dictionary_archive_test : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"tmp", "in", "user/dict", "user/data", "user/licenses"}) fs::create_directories(dir / f);
  }

  // Writes the members to in/a.zip, replacing any earlier archive, and installs it into the test's
  // folders.
  install_counts install(const std::vector<zip_member>& members, std::string_view package = "Test package",
                         const archive_limits& limits = {}) {
    const fs::path archive = dir / "in" / "a.zip";
    write_zip(archive, members);
    return install_dictionary_archive(archive, package, folders, limits);
  }

  // The text of the error an installation fails with.
  std::string failure(const std::vector<zip_member>& members, const archive_limits& limits = {}) {
    try {
      install(members, "Test package", limits);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(installed)";
  }

  std::vector<std::string> user_tree() { return tree(dir / "user"); }

  testing::temp_folder dir;
  // Points staging folders at dir/tmp so tests can check that none is left behind; declared after
  // `dir` so that folder exists.
  const testing::scoped_env tmpdir{"TMPDIR", (dir / "tmp").string()};
  dictionary_folders folders{dir / "user/dict", dir / "user/data", dir / "user/licenses"};
};

TEST(member_names, resolve_as_on_windows_and_never_leave_the_folder) {
  struct row {
    const char* stored;
    bool inside;
    const char* relative;
  } rows[] = {
      {"en.rws", true, "en.rws"},
      {"dict/../en.rws", true, "en.rws"},
      {"aspell\\dict\\en.multi", true, "aspell/dict/en.multi"},
      {"./a//b/./c.dat", true, "a/b/c.dat"},
      {"dict/", true, "dict"},
      {"dict/..", true, ""},
      {"a/b/../../c", true, "c"},
      {"../x.rws", false, ""},
      {"..\\x.rws", false, ""},
      {"dict/../../x.rws", false, ""},
      {"a\\..\\..\\x.rws", false, ""},
      {"/x.rws", false, ""},
      {"\\x.rws", false, ""},
      {"//server/share/x.rws", false, ""},
      {"C:\\x.rws", false, ""},
      {"c:x.rws", false, ""},
      {"C:/x.rws", false, ""},
      {"..", false, ""},
  };
  for (const auto& r : rows) {
    std::string relative = "unset";
    // Backslashes count as separators, "." and empty parts are dropped and ".." removes one part.
    // Rising above the root, a leading slash or backslash, a UNC path or a drive letter, with or
    // without a slash, makes the name outside.
    EXPECT_EQ(resolve_member_name(r.stored, relative), r.inside) << r.stored;
    if (r.inside) {
      // The relative path is checked only for names inside; "dict/.." resolves to the root itself,
      // an empty path.
      EXPECT_EQ(relative, r.relative) << r.stored;
    }
  }
}

TEST(package_names, become_one_safe_folder_name) {
  const std::pair<const char*, const char*> rows[] = {
      {"English (includes en_GB, en_US, en_CA and en_AU)", "English_includes_en_GB_en_US_en_CA_and_en_AU"},
      {"German", "German"},
      {"aspell-en-0.50-2.zip", "aspell-en-0.50-2.zip"},
      {"...", "dictionary"},
      {"._-", "-"},
      {"ÄÖÜ ß", "dictionary"},
      {"__..__", "dictionary"},
      {"", "dictionary"},
      {"../../etc", "etc"},
      {"Français ", "Fran_ais"},
  };
  // Characters other than ASCII letters, digits, ".", "-" and "_" become underscores with runs
  // merged, and leading and trailing dots and underscores are dropped. An empty result becomes
  // "dictionary": "Français " gives "Fran_ais" and "../../etc" gives "etc".
  for (const auto& [name, expected] : rows) EXPECT_EQ(safe_package_name(name), expected) << name;
}

TEST_F(dictionary_archive_test, sorts_members_into_the_users_folders) {
  const install_counts counts = install(
      {
          {"Dict/", "", zip_member::folder},
          {"Dict/README", "dictionary readme"},
          {"License.txt", "licence text"},
          {"COPYING", "copying text"},
          {"readme.md", "readme text"},
          {"en.RWS", "top rws"},
          {"x.Cset", "cset"},
          {"aspell/dict/en.multi", "add en.rws\n"},
          {"aspell/data/en.dat", "dat"},
          {"aspell/data/en.kbd", "kbd"},
          {"notes.txt", "ignored"},
          {".rws", "no extension, not a notice either"},
          {"sub/info", "info notice"},
          {"dict/../alias.alias", "resolved to the top"},
      },
      "English (includes en_GB, en_US, en_CA and en_AU)");
  // Four files went to dict (README, alias, RWS, multi) and three to data (dat, kbd, Cset).
  // Extensions match in any case, so en.RWS and x.Cset are sorted.
  EXPECT_EQ(counts, (install_counts{4, 3}));
  // Folder names inside the archive are dropped: aspell/dict/en.multi lands as dict/en.multi.
  // Notices go to licenses/<safe package name>, but a README under the archive's Dict folder goes
  // to dict. notes.txt and a bare ".rws" are skipped.
  EXPECT_EQ(user_tree(), (std::vector<std::string>{
                             "data/", "data/en.dat", "data/en.kbd", "data/x.Cset", "dict/", "dict/README",
                             "dict/alias.alias", "dict/en.RWS", "dict/en.multi", "licenses/",
                             "licenses/English_includes_en_GB_en_US_en_CA_and_en_AU/",
                             "licenses/English_includes_en_GB_en_US_en_CA_and_en_AU/COPYING",
                             "licenses/English_includes_en_GB_en_US_en_CA_and_en_AU/License.txt",
                             "licenses/English_includes_en_GB_en_US_en_CA_and_en_AU/info",
                             "licenses/English_includes_en_GB_en_US_en_CA_and_en_AU/readme.md",
                         }));
  EXPECT_EQ(read_bytes(dir / "user/dict/README"), "dictionary readme");
  EXPECT_EQ(read_bytes(dir / "user/dict/alias.alias"), "resolved to the top");
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the staging folder stays behind";
}

TEST_F(dictionary_archive_test, a_second_install_replaces_dictionaries_and_keeps_notices) {
  install({{"en.rws", "first"}, {"data/en.dat", "first"}, {"COPYING", "first"}}, "Pkg");
  // The file's times travel with it.
  const auto first_time = fs::last_write_time(dir / "user/dict/en.rws");
  install({{"en.rws", "second"}, {"data/en.dat", "second"}, {"COPYING", "second"}, {"README", "new"}}, "Pkg");
  EXPECT_EQ(read_bytes(dir / "user/dict/en.rws"), "second");
  EXPECT_EQ(read_bytes(dir / "user/data/en.dat"), "second");
  // An existing notice is never overwritten, yet new notices are still added beside it.
  EXPECT_EQ(read_bytes(dir / "user/licenses/Pkg/COPYING"), "first");
  EXPECT_EQ(read_bytes(dir / "user/licenses/Pkg/README"), "new");
  EXPECT_GE(fs::last_write_time(dir / "user/dict/en.rws"), first_time);
  // An empty notice folder is made even without notices.
  install({{"de.rws", "x"}}, "...");
  // The package name "..." becomes the folder "dictionary", made although the archive has no
  // notices.
  EXPECT_TRUE(fs::is_directory(dir / "user/licenses/dictionary"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(dictionary_archive_test, an_archive_without_dictionary_files_copies_nothing) {
  // Without a dictionary file the install fails as a whole, so data files and notices are not
  // copied either.
  EXPECT_EQ(failure({{"en.dat", "d"}, {"en.kbd", "k"}, {"COPYING", "c"}}), NO_DICTIONARY_MESSAGE);
  EXPECT_EQ(user_tree(), (std::vector<std::string>{"data/", "dict/", "licenses/"}));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(dictionary_archive_test, hostile_archives_write_nothing_anywhere) {
  // An absolute path outside the test folder, made unique with the process id, to show that
  // absolute names write nowhere.
  const std::string outside = "/velmora_outside_" + std::to_string(getpid()) + ".rws";
  const std::vector<std::pair<std::vector<zip_member>, std::string>> cases = {
      {{{"good.rws", "g"}, {"../x.rws", "evil"}}, std::string(UNSAFE_PATH_MESSAGE)},
      {{{"good.rws", "g"}, {"..\\..\\x.rws", "evil"}}, std::string(UNSAFE_PATH_MESSAGE)},
      {{{"good.rws", "g"}, {"dict/../../x.rws", "evil"}}, std::string(UNSAFE_PATH_MESSAGE)},
      {{{"good.rws", "g"}, {outside, "evil"}}, std::string(UNSAFE_PATH_MESSAGE)},
      {{{"good.rws", "g"}, {"\\x.rws", "evil"}}, std::string(UNSAFE_PATH_MESSAGE)},
      {{{"good.rws", "g"}, {"C:\\x.rws", "evil"}}, std::string(UNSAFE_PATH_MESSAGE)},
      {{{"good.rws", "g"}, {"D:x.rws", "evil"}}, std::string(UNSAFE_PATH_MESSAGE)},
      {{{"good.rws", "g"}, {"dict/..", "a file named as the folder itself"}}, std::string(UNSAFE_PATH_MESSAGE)},
      // A link, then a file written through it.
      {{{"link", "/tmp", zip_member::symlink}, {"link/x.rws", "evil"}},
       "Unsafe entry in dictionary archive: only folders and files may be unpacked."},
      {{{"good.rws", "g"}, {"en.rws", "../../../../etc/passwd", zip_member::symlink}},
       "Unsafe entry in dictionary archive: only folders and files may be unpacked."},
      {{{"good.rws", "g"}, {"pipe.rws", "", zip_member::fifo}},
       "Unsafe entry in dictionary archive: only folders and files may be unpacked."},
  };
  for (const auto& [members, expected] : cases) {
    // Each case starts with a good member, so a refusal that leaves the tree unchanged proves the
    // whole archive is checked before anything is written.
    EXPECT_EQ(failure(members), expected) << members.back().name;
    EXPECT_EQ(user_tree(), (std::vector<std::string>{"data/", "dict/", "licenses/"})) << members.back().name;
    // Nothing appears anywhere in the test folder, staging included, after a refusal.
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"in/", "in/a.zip", "tmp/", "user/", "user/data/",
                                                          "user/dict/", "user/licenses/"}))
        << members.back().name;
  }
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(dictionary_archive_test, sizes_and_member_counts_are_bounded) {
  const std::string zeros(2 * 1024 * 1024, '\0');  // packs to a few kilobytes
  // In the limits the first value bounds the member count and the second the unpacked bytes, so a
  // small packed size does not pass the check.
  EXPECT_EQ(failure({{"en.rws", zeros}}, {10000, 1024 * 1024}), "The dictionary archive unpacks to more than 1 MB.");
  // Each file is under 1 MB, but together they exceed it, so the total is what counts.
  EXPECT_EQ(failure({{"a.rws", std::string(600 * 1024, 'a')}, {"b.rws", std::string(600 * 1024, 'b')}},
                    {10000, 1024 * 1024}),
            "The dictionary archive unpacks to more than 1 MB.");
  // The folder entry counts as a member, making four against a limit of three.
  EXPECT_EQ(failure({{"a.rws", "a"}, {"b.rws", "b"}, {"c/", "", zip_member::folder}, {"d.rws", "d"}}, {3, 1024}),
            "The dictionary archive has more than 3 members.");
  EXPECT_EQ(user_tree(), (std::vector<std::string>{"data/", "dict/", "licenses/"}));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// A download stopped by its window's end: nothing reaches the user's
// folders and the staging folder goes too.
TEST_F(dictionary_archive_test, a_stopped_installation_copies_nothing_and_leaves_no_staging_folder) {
  const fs::path archive = dir / "in" / "a.zip";
  write_zip(archive, {{"en.rws", "x"}, {"data/en.dat", "d"}, {"COPYING", "c"}});
  std::stop_source stop;
  stop.request_stop();
  try {
    // The stop is requested before the call, so the installation ends with an error before any
    // copy.
    install_dictionary_archive(archive, "Pkg", folders, {}, stop.get_token());
    ADD_FAILURE() << "installed although stopped";
  } catch (const dictionary_install_error& e) {
    EXPECT_STREQ(e.what(), "The installation was stopped.");
  }
  EXPECT_EQ(user_tree(), (std::vector<std::string>{"data/", "dict/", "licenses/"}));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(dictionary_archive_test, unreadable_archives_and_missing_folders_fail_with_their_reason) {
  write_bytes(dir / "in/not.zip", "this is no archive");
  try {
    install_dictionary_archive(dir / "in/not.zip", "x", folders);
    ADD_FAILURE() << "a text file was installed";
  } catch (const dictionary_install_error& e) {
    EXPECT_STREQ(e.what(), "Not a zip archive");
  }
  // A missing archive fails with the same error type as an unreadable one.
  EXPECT_THROW(install_dictionary_archive(dir / "in/missing.zip", "x", folders), dictionary_install_error);

  fs::remove(dir / "user/dict");
  // With the dict folder gone the error is a filesystem one, and the folder is not made again.
  EXPECT_THROW(install({{"en.rws", "x"}}), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir / "user/dict"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(dictionary_archive_test, links_in_the_users_folders_are_replaced_never_followed) {
  write_bytes(dir / "victim", "keep me");
  fs::create_symlink(dir / "victim", dir / "user/dict/en.rws");
  fs::create_directories(dir / "user/licenses/Pkg");
  fs::create_symlink(dir / "victim", dir / "user/licenses/Pkg/COPYING");
  install({{"en.rws", "dictionary"}, {"COPYING", "notice"}}, "Pkg");
  EXPECT_EQ(read_bytes(dir / "victim"), "keep me");
  // The link at the target name is replaced by a regular file, and the victim it pointed to keeps
  // its text.
  EXPECT_FALSE(fs::is_symlink(dir / "user/dict/en.rws"));
  EXPECT_EQ(read_bytes(dir / "user/dict/en.rws"), "dictionary");
  // An existing notice, a link included, is left as it is.
  EXPECT_TRUE(fs::is_symlink(dir / "user/licenses/Pkg/COPYING"));
}

TEST_F(dictionary_archive_test, installations_at_once_never_mix_their_files) {
  // Each archive brings the same names, each file whole in its own letter;
  // afterwards every file must come from one and the same installation.
  const std::string letters = "abcdefgh";
  const auto file_name = [](int i) { return std::to_string(i).append(".rws"); };
  std::vector<fs::path> archives;
  for (char c : letters) {
    std::vector<zip_member> members;
    // 40 files of 64 KiB, each filled with one letter.
    for (int i = 0; i < 40; ++i) members.push_back({file_name(i), std::string(64 * 1024, c)});
    archives.push_back(dir / "in" / (std::string(1, c) + ".zip"));
    write_zip(archives.back(), members);
  }
  std::vector<std::thread> threads;
  for (const auto& a : archives)
    threads.emplace_back([&, a] { install_dictionary_archive(a, "Pkg", folders); });
  for (auto& t : threads) t.join();
  const std::string first = read_bytes(dir / "user/dict" / file_name(0));
  ASSERT_EQ(first.size(), 64u * 1024);
  // The file is whole, all one letter, so no two installations wrote into it.
  EXPECT_EQ(first, std::string(first.size(), first[0]));
  for (int i = 1; i < 40; ++i)
    EXPECT_EQ(read_bytes(dir / "user/dict" / file_name(i)), first) << i;
  // data/, dict/, licenses/ and licenses/Pkg/ plus the 40 files make 44 entries.
  EXPECT_EQ(user_tree().size(), 44u) << "no temporary copy stays behind";
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
}  // namespace velmora::spelling

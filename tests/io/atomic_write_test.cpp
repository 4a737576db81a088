// atomic_write against real files in a fresh folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "io/atomic_write.hpp"
#include "support/temp_folder.hpp"
#include "text/utf8.hpp"

using namespace velmora;
using namespace velmora::io;
using velmora::testing::read_bytes;
using velmora::testing::temp_folder;
using velmora::testing::write_bytes;
namespace fs = std::filesystem;

namespace {

// Names in the folder that a write left behind.
int leftovers(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(".velmora_")) ++n;
  return n;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

}  // namespace

TEST(AtomicWrite, WritesTheBytesAsTheyStand) {
  struct row {
    const char* name;
    std::u32string text;
    std::string bytes;
  };
  const row rows[] = {
      {"empty", U"", ""},
      {"crlf", U"a\r\nb\r\n", "a\r\nb\r\n"},
      {"lf, nothing added", U"a\nb", "a\nb"},
      {"lone cr", U"a\rb", "a\rb"},
      {"accent, no byte-order mark", U"caf\u00e9", "caf\xc3\xa9"},
      {"outside the BMP", U"\U0001F600", "\xf0\x9f\x98\x80"},
  };
  temp_folder t;
  for (const row& r : rows) {
    const fs::path target = t / (std::string(r.name) + ".md");
    atomic_write(target, r.text);
    EXPECT_EQ(read_bytes(target), r.bytes) << r.name;
    atomic_write(target, std::string_view(r.bytes));  // replacing, bytes overload
    EXPECT_EQ(read_bytes(target), r.bytes) << r.name;
  }
  EXPECT_EQ(leftovers(t.path()), 0);
}

TEST(AtomicWrite, ReplacesAndCreatesMissingFolders) {
  temp_folder t;
  const fs::path target = t / "a" / "b" / "c.md";
  atomic_write(target, std::string_view("old content"));
  atomic_write(target, std::string_view("new"));
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(leftovers(target.parent_path()), 0);

  // A relative path is taken from the current folder.
  const fs::path before = fs::current_path();
  fs::current_path(t.path());
  atomic_write("relative.md", std::string_view("r"));
  fs::current_path(before);
  EXPECT_EQ(read_bytes(t / "relative.md"), "r");
}

TEST(AtomicWrite, FailuresReachTheCallerAndLeaveNothing) {
  temp_folder t;
  // The target is a folder: the rename fails, the folder stays as it was.
  fs::create_directory(t / "folder.md");
  write_bytes(t / "folder.md" / "inside", "x");
  try {
    atomic_write(t / "folder.md", std::string_view("data"));
    ADD_FAILURE() << "no error";
  } catch (const write_error& e) {
    // The user's file is named, never the temporary one.
    EXPECT_EQ(std::string(e.what()), "Cannot replace " + (t / "folder.md").string() + ": Is a directory");
    EXPECT_EQ(e.path1(), t / "folder.md");
  }
  EXPECT_TRUE(fs::is_directory(t / "folder.md"));
  EXPECT_EQ(read_bytes(t / "folder.md" / "inside"), "x");
  EXPECT_EQ(leftovers(t.path()), 0);

  // A file where a folder of the chain should be.
  write_bytes(t / "blocker", "keep");
  EXPECT_THROW(atomic_write(t / "blocker" / "x.md", std::string_view("data")), fs::filesystem_error);
  EXPECT_EQ(read_bytes(t / "blocker"), "keep");

  // Text that is no UTF-8 (a lone surrogate) never touches the target.
  write_bytes(t / "doc.md", "old");
  EXPECT_THROW(atomic_write(t / "doc.md", std::u32string(1, char32_t(0xD800))), text::utf8_error);
  EXPECT_EQ(read_bytes(t / "doc.md"), "old");
  EXPECT_EQ(leftovers(t.path()), 0);
}

TEST(AtomicWrite, KeepsPermissionBitsAndGivesNewFilesTheUsualMode) {
  temp_folder t;
  const fs::path existing = t / "private.md";
  write_bytes(existing, "old");
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  atomic_write(existing, std::string_view("new"));
  EXPECT_EQ(mode_of(existing), 0640u);

  const mode_t old_mask = ::umask(022);
  atomic_write(t / "fresh.md", std::string_view("x"));
  ::umask(027);
  atomic_write(t / "fresh2.md", std::string_view("x"));
  ::umask(old_mask);
  EXPECT_EQ(mode_of(t / "fresh.md"), 0644u);
  EXPECT_EQ(mode_of(t / "fresh2.md"), 0640u);
}

TEST(AtomicWrite, WritesThroughASymbolicLink) {
  temp_folder t;
  fs::create_directories(t / "real");
  write_bytes(t / "real" / "notes.md", "old");
  fs::create_directories(t / "links");
  fs::create_symlink("../real/notes.md", t / "links" / "notes.md");
  fs::create_symlink(t / "links" / "notes.md", t / "chain.md");

  atomic_write(t / "chain.md", std::string_view("new"));
  EXPECT_TRUE(fs::is_symlink(t / "chain.md"));
  EXPECT_TRUE(fs::is_symlink(t / "links" / "notes.md"));
  EXPECT_EQ(read_bytes(t / "real" / "notes.md"), "new");
  EXPECT_EQ(leftovers(t / "links"), 0);
  EXPECT_EQ(leftovers(t / "real"), 0);

  // A link whose file is missing creates that file.
  fs::create_symlink("real/made.md", t / "dangling.md");
  atomic_write(t / "dangling.md", std::string_view("made"));
  EXPECT_EQ(read_bytes(t / "real" / "made.md"), "made");
  EXPECT_TRUE(fs::is_symlink(t / "dangling.md"));
}

namespace {

// Runs `check` in a child process as the unprivileged user "nobody" (root
// may write any file, whatever its mode); the child's exit status, or -1.
int as_nobody(const std::function<int()>& check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(check());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// 0 when `target` was refused with a message naming it and kept its bytes.
int refused(const fs::path& target, const std::string& reason) {
  const std::string before = read_bytes(target);
  try {
    atomic_write(target, std::string_view("replaced"));
    return 1;
  } catch (const write_error& e) {
    if (std::string(e.what()) != "Cannot write " + target.string() + ": " + reason) return 2;
  }
  if (read_bytes(target) != before) return 3;
  return leftovers(target.parent_path()) == 0 ? 0 : 4;
}

}  // namespace

// A file the user may not write is not replaced, though the folder would let
// the rename through: the user's own read-only file, and another user's file.
TEST(AtomicWrite, AFileTheUserMayNotWriteIsLeftAlone) {
  temp_folder t;
  ASSERT_EQ(::chmod(t.path().c_str(), 0711), 0);
  const fs::path shared = t / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  write_bytes(shared / "theirs.md", "not yours");
  ASSERT_EQ(::chmod((shared / "theirs.md").c_str(), 0644), 0);

  EXPECT_EQ(as_nobody([&] {
              write_bytes(shared / "ro.md", "read only");
              if (::chmod((shared / "ro.md").c_str(), 0444) != 0) return 10;
              if (int r = refused(shared / "ro.md", "Permission denied")) return 20 + r;
              if (int r = refused(shared / "theirs.md", "Permission denied")) return 30 + r;
              // A writable file of one's own is replaced as always.
              write_bytes(shared / "mine.md", "old");
              atomic_write(shared / "mine.md", std::string_view("new"));
              return read_bytes(shared / "mine.md") == "new" ? 0 : 40;
            }),
            0);
  EXPECT_EQ(read_bytes(shared / "theirs.md"), "not yours");
}

// Past the file-size limit, with SIGXFSZ ignored as the program does, the
// write fails with a reason naming the file, and the old content stays.
TEST(AtomicWrite, AWritePastTheFileSizeLimitFailsCleanly) {
  temp_folder t;
  write_bytes(t / "big.md", "old");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10240, 10240};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    try {
      atomic_write(t / "big.md", std::string(20000, 'x'));
      ::_exit(11);
    } catch (const write_error& e) {
      if (std::string(e.what()) != "Cannot write " + (t / "big.md").string() + ": File too large") ::_exit(12);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_bytes(t / "big.md"), "old");
  EXPECT_EQ(leftovers(t.path()), 0);
}

namespace {

// A child that writes `target` and is stopped inside the write, its
// temporary file made and partly written: the write passes the file-size
// limit, and the signal that says so stops it. Its process id, or -1.
pid_t writer_stopped_inside(const fs::path& target) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, [](int) { ::raise(SIGSTOP); });
    const rlimit limit{1024, 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    try {
      atomic_write(target, std::string(8192, 'x'));
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return -1;
  return pid;
}

// The writer killed where it stands, as a crash ends a write.
void kill_writer(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::vector<std::string> temporary_names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(".velmora_")) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// What a write cut short leaves behind is removed by the next write of the
// same file, and only that: not while its writer lives, not another file's,
// and never a file that only looks like one (a user's, another user's, a
// link, a folder, a pipe). In a folder of the program's own every left file
// goes, whichever file it was written for.
TEST(AtomicWrite, AWriteCutShortLeavesAFileOnlyUntilTheNextWriteOfItsTarget) {
  temp_folder t;
  write_bytes(t / "a.md", "old a");
  const pid_t writer = writer_stopped_inside(t / "a.md");
  ASSERT_GT(writer, 0);
  const std::vector<std::string> made = temporary_names(t.path());
  ASSERT_EQ(made.size(), 1u);
  const std::string a_left = made[0];
  ASSERT_EQ(a_left.size(), 32u) << a_left;
  const std::string a_prefix = a_left.substr(0, a_left.size() - 6);  // ".velmora_" + the tag of a.md + "-"

  // Its writer lives (stopped, not gone): the file is in use.
  EXPECT_EQ(remove_abandoned_writes(t / "a.md"), 0u);
  EXPECT_EQ(remove_abandoned_writes_in(t.path()), 0u);
  EXPECT_TRUE(fs::exists(t / a_left));
  kill_writer(writer);
  EXPECT_EQ(read_bytes(t / "a.md"), "old a");

  // Another file's write, cut short as well.
  const pid_t other = writer_stopped_inside(t / "b.md");
  ASSERT_GT(other, 0);
  kill_writer(other);
  std::vector<std::string> left = temporary_names(t.path());
  ASSERT_EQ(left.size(), 2u);
  const std::string b_left = left[0] == a_left ? left[1] : left[0];

  // Files that only look like one.
  write_bytes(t / "precious.md", "the user's");
  const std::vector<std::string> look_alikes = {
      ".velmora_notes",                      // a user's name
      a_prefix + "abc",                      // too short
      a_prefix + "abcdef.md",                // more after it
      a_prefix + "abcdefgh",                 // longer, letters to the end
      a_prefix.substr(0, 9) + "ABCDEF0123456789-abcdef",  // no tag of ours
      a_prefix + "linked",                   // a link to the user's file
      a_prefix + "folder",
      a_prefix + "pipe00",
      a_prefix + "theirs",                   // another user's
  };
  for (const std::string& name : look_alikes) write_bytes(t / name, "keep " + name);
  fs::remove(t / (a_prefix + "linked"));
  fs::create_symlink("precious.md", t / (a_prefix + "linked"));
  fs::remove(t / (a_prefix + "folder"));
  fs::create_directory(t / (a_prefix + "folder"));
  fs::remove(t / (a_prefix + "pipe00"));
  ASSERT_EQ(::mkfifo((t / (a_prefix + "pipe00")).c_str(), 0600), 0);  // must not hang
  const bool other_user = ::geteuid() == 0;
  if (other_user) {
    ASSERT_EQ(::chown((t / (a_prefix + "theirs")).c_str(), 65534, 65534), 0);
  }

  // The next write of a.md removes its left file, and that alone.
  atomic_write(t / "a.md", std::string_view("new a"));
  EXPECT_EQ(read_bytes(t / "a.md"), "new a");
  EXPECT_FALSE(fs::exists(t / a_left));
  EXPECT_TRUE(fs::exists(t / b_left));
  // Opening a.md looks again: nothing more of it is left.
  EXPECT_EQ(remove_abandoned_writes(t / "a.md"), 0u);

  // The program's own folder: b.md's goes too, the look-alikes stay.
  EXPECT_EQ(remove_abandoned_writes_in(t.path()), 1u);
  EXPECT_FALSE(fs::exists(t / b_left));
  for (const std::string& name : look_alikes) {
    if (name.ends_with("theirs") && !other_user) continue;
    EXPECT_TRUE(fs::exists(fs::symlink_status(t / name))) << name;
  }
  EXPECT_EQ(read_bytes(t / "precious.md"), "the user's");
  EXPECT_EQ(read_bytes(t / ".velmora_notes"), "keep .velmora_notes");
}

// A write through a link leaves its file beside the file the link points
// to; a look through the same link finds it there.
TEST(AtomicWrite, AWriteCutShortThroughALinkIsFoundThroughTheLink) {
  temp_folder t;
  fs::create_directories(t / "real");
  write_bytes(t / "real" / "notes.md", "old");
  fs::create_symlink("real/notes.md", t / "notes.md");
  const pid_t writer = writer_stopped_inside(t / "notes.md");
  ASSERT_GT(writer, 0);
  kill_writer(writer);
  ASSERT_EQ(temporary_names(t / "real").size(), 1u);
  EXPECT_EQ(remove_abandoned_writes(t / "notes.md"), 1u);
  EXPECT_TRUE(temporary_names(t / "real").empty());
  EXPECT_EQ(read_bytes(t / "real" / "notes.md"), "old");
}

namespace {

// A write by write_file_tool, a process of its own, with the stand-in
// preloaded and `env` added to its environment; its process id.
pid_t start_writer(const fs::path& target, const std::string& data, const std::map<std::string, std::string>& env,
                   const fs::path& errors) {
  std::vector<std::string> entries;
  // A variable given twice is read at its first place: the ones set here
  // stand alone.
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    if (!entry.starts_with("ASAN_OPTIONS=") && !entry.starts_with("LD_PRELOAD=")) entries.emplace_back(entry);
  }
  entries.push_back(std::string("LD_PRELOAD=") + VELMORA_FS_STAND_IN);
  // A sanitized build wants its own runtime first among the libraries.
  const char* asan = std::getenv("ASAN_OPTIONS");
  entries.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                    "verify_asan_link_order=0");
  for (const auto& [key, value] : env) entries.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string tool = VELMORA_WRITE_TOOL, path = target.string(), bytes = data;
  char* argv[] = {tool.data(), path.data(), bytes.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, 2);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

// The writer's exit status once it has ended, or -1.
int writer_status(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// A file system that keeps no modes refuses to set one even on the file the
// write has just made (EPERM on FAT and exFAT, ENOSYS or EOPNOTSUPP on FUSE
// mounts): the write goes on, for a new file and an existing one. Any other
// failure of it still fails the write.
TEST(AtomicWrite, AFileSystemThatKeepsNoModesStillTakesTheWrite) {
  const struct {
    const char* error;
    bool written;
  } rows[] = {{"EPERM", true}, {"ENOSYS", true}, {"EOPNOTSUPP", true}, {"EIO", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.error);
    temp_folder t;
    const fs::path folder = t / "stick";
    fs::create_directories(folder);
    write_bytes(folder / "old.md", "old");
    for (const fs::path& target : {folder / "old.md", folder / "new.md"}) {
      SCOPED_TRACE(target.filename().string());
      const pid_t pid = start_writer(
          target, "written", {{"VELMORA_REFUSE_MODES", folder.string()}, {"VELMORA_REFUSE_MODES_ERROR", r.error}},
          t / "errors");
      const int status = writer_status(pid);
      if (r.written) {
        EXPECT_EQ(status, 0) << read_bytes(t / "errors");
        EXPECT_EQ(read_bytes(target), "written");
      } else {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(read_bytes(t / "errors"), "Cannot write " + target.string() + ": Input/output error");
        EXPECT_EQ(fs::exists(target) ? read_bytes(target) : "none", target.filename() == "old.md" ? "old" : "none");
      }
      EXPECT_EQ(leftovers(folder), 0);
    }
  }
}

// A writer held at its rename, its file made, written and about to become
// the target: a look for what writes left behind, by another program that
// opens or writes the same file or by a start in the folder, leaves the file
// to its writer, whose rename then goes through. Its lock is what tells, and
// it lasts until after the rename.
TEST(AtomicWrite, AWriterHeldAtItsRenameKeepsItsFile) {
  temp_folder t;
  write_bytes(t / "a.md", "old");
  const pid_t pid = start_writer(t / "a.md", "new", {{"VELMORA_STOP_AT_RENAME", t.path().string()}}, t / "errors");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << read_bytes(t / "errors");
  const std::vector<std::string> held = temporary_names(t.path());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(read_bytes(t / held[0]), "new");

  EXPECT_EQ(remove_abandoned_writes(t / "a.md"), 0u);
  EXPECT_EQ(remove_abandoned_writes_in(t.path()), 0u);
  EXPECT_EQ(temporary_names(t.path()), held);

  ::kill(pid, SIGCONT);
  EXPECT_EQ(writer_status(pid), 0) << read_bytes(t / "errors");
  EXPECT_EQ(read_bytes(t / "a.md"), "new");
  EXPECT_EQ(leftovers(t.path()), 0);
}

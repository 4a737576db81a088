// The main window's start-up: folders, settings, the first tab, the timer,
// and what happens to an error that escapes a handler.
#include "window_fixture.hpp"

#include <climits>
#include <fstream>

#include <wx/fileconf.h>

#include "app/spelling_options.hpp"
#include "support/temp_folder.hpp"

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;
using velmora::testing::read_bytes;
using velmora::testing::write_bytes;

TEST_F(WindowTest, FirstStartCreatesTheFoldersAndOneUntitledTab) {
  start();
  const fs::path h = home->path();
  // With no stored settings the data folder is .Velmora under home, not a portable one.
  EXPECT_EQ(win->data_directory, h / ".Velmora");
  EXPECT_FALSE(win->portable);
  for (const char* folder : {".Velmora/aspell/dict", ".Velmora/aspell/data", ".Velmora/aspell/licenses",
                             ".Velmora/recovery", "Documents/Velmora"})
    EXPECT_TRUE(fs::is_directory(h / folder)) << folder;
  EXPECT_EQ(win->settings_file, h / "config" / "Velmora.conf");
  EXPECT_EQ(win->working_directory, h / "Documents" / "Velmora");
  EXPECT_EQ(win->spell_options().language(), U"en_GB");
  EXPECT_EQ(win->spell_options().aspell_path(), U"");
  EXPECT_EQ(win->reader_options(), ReaderOptions{});
  // Nothing stored is written back.
  EXPECT_FALSE(fs::exists(win->settings_file));

  EXPECT_EQ(win->GetName(), "Velmora, by Orrinwick.");
  EXPECT_EQ(win->notebook()->GetName(), "Open Markdown documents");
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 1"});
  EXPECT_EQ(title(), U"Untitled 1 - Velmora, by Orrinwick.");
  EXPECT_TRUE(win->IsShown());
  ASSERT_NE(win->current_document(), nullptr);
  EXPECT_EQ(wxWindow::FindFocus(), win->current_document()->editor);

  // A second start finds it all and changes nothing.
  start();
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 1"});
  EXPECT_FALSE(fs::exists(win->settings_file));
}

TEST_F(WindowTest, StoredSettingsAreReadAsTheyStand) {
  const fs::path h = home->path();
  fs::create_directories(h / "config");
  fs::create_directories(h / "work");
  // The stored aspell_path keeps its "$HOME" literally, and show_lists=0 turns off only the last
  // reader option.
  write_bytes(h / "config" / "Velmora.conf",
              "working_directory=" + (h / "work").string() +
                  "\nspell_language=de_DE\naspell_path=$HOME/bin/aspell\nshow_lists=0\n");
  start();
  EXPECT_EQ(win->working_directory, h / "work");
  EXPECT_EQ(win->spell_options().language(), U"de_DE");
  EXPECT_EQ(win->spell_options().aspell_path(), U"$HOME/bin/aspell");  // no variables expanded
  EXPECT_EQ(win->reader_options(), (ReaderOptions{true, true, false}));
  close_window();

  // A stored folder that is gone (or a file) falls back, and stays stored.
  fs::remove(h / "work");
  // A plain file now sits where the stored working directory was, so the stored value cannot be
  // used.
  write_bytes(h / "work", "a file");
  const std::string before = read_bytes(h / "config" / "Velmora.conf");
  start();
  EXPECT_EQ(win->working_directory, h / "Documents" / "Velmora");
  close_window();
  EXPECT_EQ(read_bytes(h / "config" / "Velmora.conf"), before);
}

TEST_F(WindowTest, AutosaveTimerPeriod) {
  struct row {
    long long seconds;
    bool running;
    int interval;
  };
  // Each row is seconds, whether the timer runs, and its interval in ms: 30 gives 30000; 0 and -5
  // stop the timer and clamp autosave_seconds to 0; 2147483 gives 2147483000, still within int;
  // LLONG_MAX saturates at INT_MAX instead of overflowing.
  for (const row& r : {row{30, true, 30000}, row{45, true, 45000}, row{0, false, 0}, row{-5, false, 0},
                       row{2147483, true, 2147483000}, row{LLONG_MAX, true, INT_MAX}}) {
    start(r.seconds);
    EXPECT_EQ(win->autosave_seconds, std::max(0LL, r.seconds));
    EXPECT_EQ(win->autotimer.IsRunning(), r.running) << r.seconds;
    if (r.running) {
      EXPECT_EQ(win->autotimer.GetInterval(), r.interval) << r.seconds;
    }
  }
}

TEST_F(WindowTest, AFolderThatCannotBeCreatedStopsStartUp) {
  // A file at Documents blocks creating Documents/Velmora, so the constructor throws
  // filesystem_error.
  write_bytes(home->path() / "Documents", "a file where the folder goes");
  EXPECT_THROW(new Mywin(nullptr, "Velmora, by Orrinwick."), fs::filesystem_error);
  pump_events();
}

TEST_F(WindowTest, AnEscapingErrorIsLoggedAndTheProgramGoesOn) {
  start();
  // guarded runs the callable and catches what it throws, appending the context and message to
  // velmora.log while the window carries on.
  win->guarded("menu Save", [] { throw std::runtime_error("disk on fire\nsecond line"); });
  win->guarded("menu Open", [] { throw std::runtime_error("second failure"); });
  const std::string log = read_bytes(win->data_directory / "velmora.log");
  // "[YYYY-MM-DD HH:MM:SS] context: message", one entry per failure.
  EXPECT_TRUE(log.starts_with("[")) << log;
  // The "[" is at index 0 and the 19-character "YYYY-MM-DD HH:MM:SS" fills indices 1 to 19, so "]
  // " starts at index 20.
  EXPECT_EQ(log.substr(20, 2), "] ");
  // A message with a newline is written as it is, and the next entry starts directly after the
  // closing newline.
  EXPECT_NE(log.find("] menu Save: disk on fire\nsecond line\n["), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("] menu Open: second failure\n")) << log;

  // With the data folder gone the entry is lost and nothing else happens.
  fs::remove_all(win->data_directory);
  // The failed log write recreates no folder and leaves the single tab in place.
  win->guarded("menu Save", [] { throw std::runtime_error("lost"); });
  EXPECT_FALSE(fs::exists(win->data_directory));
  EXPECT_EQ(win->notebook()->GetPageCount(), 1u);
}

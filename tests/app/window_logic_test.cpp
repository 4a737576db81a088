// The window's plain decisions: folders, titles, cycling, names, the timer
// period and the error log's line.
#include <gtest/gtest.h>

#include <climits>

#include "app/window_logic.hpp"
#include "text/utf8.hpp"

using namespace velmora::app;

// Each row gives the six folder inputs (application folder, portable flag, toolkit data folder,
// home, toolkit documents folder, XDG_CONFIG_HOME) and the data folder, settings file and
// documents folder expected. When the toolkit data folder is empty or the application folder
// itself (a trailing slash still counts as the same folder), data falls back to lower-case
// "/home/u/.velmora". In portable mode all three paths sit under the application folder's "data".
TEST(WindowLogic, FolderChoice) {
  struct row {
    const char* name;
    folder_inputs in;
    folder_plan out;
  };
  const row rows[] = {
      {"toolkit folders",
       {"/opt/velmora", false, "/home/u/.Velmora", "/home/u", "/home/u/Docs", "/home/u/.cfg"},
       {"/home/u/.Velmora", "/home/u/.cfg/Velmora.conf", "/home/u/Docs/Velmora"}},
      {"no XDG_CONFIG_HOME, toolkit documents folder is the home folder",
       {"/opt/velmora", false, "/home/u/.Velmora", "/home/u", "/home/u", ""},
       {"/home/u/.Velmora", "/home/u/.config/Velmora.conf", "/home/u/Documents/Velmora"}},
      {"relative XDG_CONFIG_HOME is ignored, no documents folder given",
       {"/opt/velmora", false, "/home/u/.Velmora", "/home/u", "", "cfg"},
       {"/home/u/.Velmora", "/home/u/.config/Velmora.conf", "/home/u/Documents/Velmora"}},
      {"no toolkit data folder",
       {"/opt/velmora", false, "", "/home/u", "/home/u/Documents", ""},
       {"/home/u/.velmora", "/home/u/.config/Velmora.conf", "/home/u/Documents/Velmora"}},
      {"toolkit data folder is the application folder",
       {"/opt/velmora", false, "/opt/velmora/", "/home/u", "/home/u/Documents", ""},
       {"/home/u/.velmora", "/home/u/.config/Velmora.conf", "/home/u/Documents/Velmora"}},
      {"portable",
       {"/media/stick/velmora", true, "/home/u/.Velmora", "/home/u", "/home/u/Documents", "/home/u/.cfg"},
       {"/media/stick/velmora/data", "/media/stick/velmora/data/config.ini", "/media/stick/velmora/data/documents"}},
  };
  // The row's name is printed with each mismatch, so one loop still shows which case failed.
  for (const row& r : rows) {
    const folder_plan plan = choose_folders(r.in);
    EXPECT_EQ(plan.data_directory, r.out.data_directory) << r.name;
    EXPECT_EQ(plan.settings_file, r.out.settings_file) << r.name;
    EXPECT_EQ(plan.default_documents, r.out.default_documents) << r.name;
  }
}

// A modified document gets " *" after its name, and no name gives the base title alone even when
// modified. cycle_page wraps both ways, as 2 + 1 on 3 pages gives 0, and with fewer than two pages
// there is nothing to move to.
TEST(WindowLogic, TitlesAndCycling) {
  EXPECT_EQ(frame_title(U"notes.md", true, U"Base."), U"notes.md * - Base.");
  EXPECT_EQ(frame_title(U"notes.md", false, U"Base."), U"notes.md - Base.");
  EXPECT_EQ(frame_title(std::nullopt, true, U"Base."), U"Base.");
  EXPECT_EQ(cycle_page(2, 1, 3), 0);
  EXPECT_EQ(cycle_page(0, -1, 3), 2);
  EXPECT_EQ(cycle_page(1, 1, 3), 2);
  EXPECT_EQ(cycle_page(0, 1, 1), std::nullopt);
  EXPECT_EQ(cycle_page(-1, 1, 0), std::nullopt);
}

// The counter carries over between calls: the first gives "Untitled 1", the second skips the two
// names in use and lands on 4, leaving the counter at 4.
TEST(WindowLogic, UntitledNamesSkipNamesInUse) {
  int counter = 0;
  EXPECT_EQ(next_untitled_name(counter, nullptr), U"Untitled 1");
  auto used = [](const std::u32string& n) { return n == U"Untitled 2" || n == U"Untitled 3"; };
  EXPECT_EQ(next_untitled_name(counter, used), U"Untitled 4");
  EXPECT_EQ(counter, 4);
}

// Save As proposes only a plain file name: never a path, which the toolkit's
// dialog refuses with an assertion.
TEST(WindowLogic, SaveAsProposesOnlyAPlainFileName) {
  // Generated "Untitled N" names, names that start with "Untitled " but are not just "Untitled",
  // addresses, backslashes, "." and ".." and embedded NULs all propose nothing, while "..." is
  // kept.
  const struct {
    std::u32string display_name, proposed;
  } rows[] = {
      {U"notes.md", U"notes.md"},
      {U"Untitled 3", U""},
      {U"Untitled notes.md", U""},
      {U"Untitled", U"Untitled"},
      {U"http://127.0.0.1:8080/docs/", U""},
      {U"http://127.0.0.1:8080", U""},
      {U"a\\b.md", U""},
      {U".", U""},
      {U"..", U""},
      {U"...", U"..."},
      {U"", U""},
      {std::u32string(U"a\0b.md", 6), U""},
  };
  // The NUL row is built with an explicit length of 6, so the string keeps the NUL and the ".md"
  // after it.
  for (const auto& r : rows)
    EXPECT_EQ(save_as_default_name(r.display_name), r.proposed) << velmora::text::to_utf8(r.display_name);
}

// Seconds become milliseconds clamped to int: 2147483 s gives 2147483000 ms, under INT_MAX
// (2147483647), while 2147484 s would be 2147484000 and is clamped. Zero or negative turns the
// timer off.
TEST(WindowLogic, AutosavePeriodFitsTheTimer) {
  EXPECT_EQ(autosave_period_ms(0), 0);
  EXPECT_EQ(autosave_period_ms(-30), 0);
  EXPECT_EQ(autosave_period_ms(45), 45000);
  EXPECT_EQ(autosave_period_ms(2147483), 2147483000);
  EXPECT_EQ(autosave_period_ms(2147484), INT_MAX);
  EXPECT_EQ(autosave_period_ms(LLONG_MAX), INT_MAX);
}

TEST(WindowLogic, ErrorLogEntry) {
  // tm_mon counts from zero, so 2 is March, and tm_isdst = -1 lets mktime settle daylight saving
  // itself, so 07:08:09 local time comes back unchanged.
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t));
  EXPECT_EQ(error_log_entry(when, "autosave notes.md", "No space left on device"),
            "[2024-03-05 07:08:09] autosave notes.md: No space left on device\n");
}

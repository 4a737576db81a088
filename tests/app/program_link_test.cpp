// A link that cannot be launched, in the real program on a machine without a
// browser: the user hears why, and nothing else happens.
#include "program_fixture.hpp"

using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

// Nowhere to find a browser or a handler for web addresses: no programs on
// the search path, no desktop files, no desktop.
std::map<std::string, std::string> without_browser(const fs::path& empty) {
  return {{"PATH", empty.string()},
          {"BROWSER", UNSET},
          {"XDG_DATA_DIRS", empty.string()},
          {"XDG_CONFIG_DIRS", empty.string()},
          {"XDG_CURRENT_DESKTOP", UNSET},
          {"DESKTOP_SESSION", UNSET},
          {"GNOME_DESKTOP_SESSION_ID", UNSET},
          {"KDE_FULL_SESSION", UNSET},
          {"GTK_USE_PORTAL", UNSET},
          {"GDK_DEBUG", UNSET}};
}

}  // namespace

// The failure is spoken and written to the error log; no box of the toolkit
// takes the focus, so the reader keeps it and the next keys are answered.
TEST_F(ProgramTest, ALinkThatCannotBeLaunchedIsOnlySpokenOf) {
  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  // On loopback, where nothing listens, should a browser start after all.
  const std::string address = "http://127.0.0.1:9/";
  write_bytes(dir / "links.md", "See [the site](" + address + ") now.\n");
  auto app = launch({"--autosave-seconds", "0", (dir / "links.md").string()}, without_browser(empty));
  const std::string win = window_titled("links.md - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  // The pointer away from the window: no tooltip counts as a window shown.
  xdotool({"mousemove", "0", "0"});
  ASSERT_TRUE(heard("Opened links.md"));
  taken_ = spoken().size();

  keys(win, {"ctrl+e"});
  ASSERT_TRUE(says({"Read only mode.", "See Link: the site now."}));
  keys(win, {"k"});
  ASSERT_TRUE(says({"the site now."}));
  keys(win, {"Return"});
  EXPECT_TRUE(says({"Could not open the link."}));
  EXPECT_TRUE(wait_until([&] {
    return read_bytes(data() / "velmora.log")
               .find("] toolkit error: Failed to open URL \"" + address + "\" in default browser.") !=
           std::string::npos;
  })) << read_bytes(data() / "velmora.log");

  // The window is the only one shown, and the reader answers the next keys.
  const auto shown = xdotool({"search", "--onlyvisible", "--pid", std::to_string(app->pid()), "--name", "."});
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, win + "\n");
  keys(win, {"r"});
  EXPECT_TRUE(says({"the site now."}));
  keys(win, {"ctrl+e"});
  EXPECT_TRUE(says({"Edit mode."}));

  keys(win, {"alt+F4"});
  EXPECT_EQ(app->wait(), 0) << app->err();
}

// The shell's window list as the GNOME backend reads it.
#include <gtest/gtest.h>

#include "platform/gnome/gnome_shell_state.h"
#include "platform/platform_error.h"

namespace tavrin::gnome {
namespace {

// Two monitors, the primary one to the right of the stage's origin: the
// global space starts at the primary's top-left corner.
constexpr const char* twoMonitors = R"({
  "monitors": [
    {"x": 0, "y": 0, "width": 1600, "height": 1000, "scale": 1, "primary": false},
    {"x": 1600, "y": 0, "width": 1600, "height": 1000, "scale": 2, "primary": true}],
  "windows": [
    {"id": 7, "pid": 42, "title": "Menu", "wmClass": "org.example.Editor", "appId": "org.example.Editor.desktop",
     "appName": "Editor", "frame": {"x": 1700, "y": 50, "width": 200, "height": 300},
     "buffer": {"x": 1690, "y": 40, "width": 220, "height": 320}, "type": "menu", "shown": true},
    {"id": 3, "pid": 42, "title": "Notes", "wmClass": "org.example.Editor", "gtkAppId": "org.example.Editor",
     "appId": "window:3", "frame": {"x": 1650, "y": 30, "width": 800, "height": 600},
     "buffer": {"x": 1624, "y": 4, "width": 852, "height": 652}, "type": "normal", "focused": true, "shown": true},
    {"id": 5, "pid": 0, "title": "", "frame": {"x": 0, "y": 0, "width": 0, "height": 0},
     "buffer": {"x": 0, "y": 0, "width": 0, "height": 0}, "type": "strange", "shown": true}]
})";

// Stage coordinates become global ones by subtracting the primary monitor's stage position, here
// (1600, 0), from monitors and windows alike; widths and heights stay as they are.
TEST(GnomeShellState, TheGlobalSpaceStartsAtThePrimaryMonitor) {
  const ShellState state = shellStateFromJson(twoMonitors);
  EXPECT_EQ(state.stageOrigin, (Point{1600, 0}));
  ASSERT_EQ(state.monitors.size(), 2u);
  // 0 - 1600 = -1600: a monitor left of the primary has negative global coordinates, which are
  // valid.
  EXPECT_EQ(state.monitors[0].bounds, (Rect{-1600, 0, 1600, 1000}));
  EXPECT_EQ(state.monitors[1].bounds, (Rect{0, 0, 1600, 1000}));
  // The scale is carried beside the bounds and not applied to them: the monitor stays 1600 by 1000
  // at scale 2.
  EXPECT_EQ(state.monitors[1].scale, 2);
  ASSERT_EQ(state.windows.size(), 3u);
  // 1650 - 1600 = 50. The buffer below starts at 1624 - 1600 = 24, so it reaches 26 beyond the
  // frame on each side and must not be taken for it.
  EXPECT_EQ(state.windows[1].frame, (Rect{50, 30, 800, 600}));
  EXPECT_EQ(state.windows[1].buffer, (Rect{24, 4, 852, 652}));
}

TEST(GnomeShellState, WindowsKeepWhatTellsTheirAppAndKind) {
  const ShellState state = shellStateFromJson(twoMonitors);
  const ShellWindow& menu = state.windows[0];
  EXPECT_EQ(menu.type, WindowType::menu);
  // The id is kept without the ".desktop" ending of the shell's appId.
  EXPECT_EQ(menu.desktopId, "org.example.Editor");
  EXPECT_EQ(menu.appName, "Editor");
  // The menu has the same pid as the main window, so only its type keeps it from counting as an
  // app window.
  EXPECT_FALSE(isAppWindow(menu));
  const ShellWindow& main = state.windows[1];
  EXPECT_TRUE(isAppWindow(main));
  EXPECT_TRUE(main.focused);
  EXPECT_EQ(main.gtkAppId, "org.example.Editor");
  // A made-up id of the shell's is no desktop entry.
  EXPECT_EQ(main.desktopId, std::nullopt);
  const ShellWindow& unknown = state.windows[2];
  // An unfamiliar type such as "strange" is read as other instead of failing the whole list, and
  // the missing wmClass and appId are accepted too.
  EXPECT_EQ(unknown.type, WindowType::other);
  EXPECT_FALSE(unknown.shown) << "a window not yet given a size is not on screen";
}

TEST(GnomeShellState, AnAnswerThatCannotBeReadIsAnError) {
  // In turn: text that is no JSON, an array in place of the object, no window list, and a window
  // id that is text. Each must surface as PlatformError, not as an exception of another type from
  // the parsing.
  for (const char* answer : {"", "[]", R"({"monitors": []})", R"({"monitors": [], "windows": [{"id": "x"}]})"}) {
    EXPECT_THROW(shellStateFromJson(answer), PlatformError) << answer;
  }
}

}  // namespace
}  // namespace tavrin::gnome

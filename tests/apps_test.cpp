// Listing the apps the parent can work with, bringing one to the front, and
// the commands over them.
#include <gtest/gtest.h>

#include "apps/activation.h"
#include "apps/app_list.h"
#include "base/helper_error.h"
#include "protocol/dispatcher.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// `extra` replaces whole top-level keys, so a null name gives a window without a title while its
// bounds stay.
Json mainWindow(std::int32_t pid, Json extra = Json::object()) {
  Json description = {{"ownerPid", pid},
                      {"number", pid * 10},
                      {"bounds", {{"x", 100}, {"y", 50}, {"width", 800}, {"height", 600}}},
                      {"name", "Window of " + std::to_string(pid)}};
  description.update(extra);
  return description;
}

// Apps 21, 22 and 25 remain. Pids 10 and 11 are the helper and its parent, 20 and 23 are not
// regular apps, and the second entry for 21 is dropped. App 24 does have a window, but one only
// 100 wide does not count as a main window, while 300 by 200 does. A missing window name and the
// number 5 both become a null title.
TEST(AppList, ListsRegularAppsWithAMainWindowButNeverItselfOrItsParent) {
  SimSession session(Json::parse(R"({
    "selfPid": 10, "parentPid": 11, "frontmost": 21,
    "apps": [
      {"pid": 10, "name": "Helper"},
      {"pid": 11, "name": "Assistant"},
      {"pid": 20, "name": "Accessory", "policy": "accessory"},
      {"pid": 21, "name": "Notes", "bundleId": "app.example.notes"},
      {"pid": 22, "executable": "/usr/local/bin/tool"},
      {"pid": 21, "name": "Notes again", "bundleId": "other"},
      {"pid": 23, "name": "Prohibited", "policy": "prohibited"},
      {"pid": 24, "name": "No window"},
      {"pid": 25}
    ],
    "windows": [
      {"ownerPid": 10, "bounds": {"x": 0, "y": 0, "width": 500, "height": 500}},
      {"ownerPid": 11, "bounds": {"x": 0, "y": 0, "width": 500, "height": 500}},
      {"ownerPid": 20, "bounds": {"x": 0, "y": 0, "width": 500, "height": 500}},
      {"ownerPid": 21, "bounds": {"x": 10.5, "y": 20, "width": 300, "height": 200}, "name": "Shopping"},
      {"ownerPid": 22, "bounds": {"x": 0, "y": 0, "width": 400, "height": 300}},
      {"ownerPid": 23, "bounds": {"x": 0, "y": 0, "width": 500, "height": 500}},
      {"ownerPid": 24, "bounds": {"x": 0, "y": 0, "width": 100, "height": 500}},
      {"ownerPid": 25, "bounds": {"x": 0, "y": 0, "width": 640, "height": 480}, "name": 5}
    ]})"));
  EXPECT_EQ(listApps(), Json::parse(R"([
    {"pid": 21, "id": "app.example.notes", "name": "Notes", "title": "Shopping",
     "bounds": {"x": 10.5, "y": 20, "width": 300, "height": 200}, "frontmost": true},
    {"pid": 22, "id": "tool", "name": "tool", "title": null,
     "bounds": {"x": 0, "y": 0, "width": 400, "height": 300}, "frontmost": false},
    {"pid": 25, "id": "pid-25", "name": "pid-25", "title": null,
     "bounds": {"x": 0, "y": 0, "width": 640, "height": 480}, "frontmost": false}
  ])"));
}

TEST(AppList, NoFrontmostAppAndNoListableAppGiveFalseAndAnEmptyList) {
  SimSession session(Json{{"apps", {{{"pid", 30}}}}, {"windows", {mainWindow(30)}}});
  Json apps = listApps();
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0]["frontmost"], false);
  // App 30 has no window this time, so nothing can be listed; the reply must still carry an empty
  // array.
  SimSession empty(Json{{"apps", {{{"pid", 30}}}}});
  EXPECT_EQ(handle({{"cmd", "apps"}}), (Json{{"apps", Json::array()}}));
}

// One read per app would make the count 50 here, so listApps() has to match all apps against a
// single reading.
TEST(AppList, ReadsTheWindowListOnceHoweverManyAppsThereAre) {
  Json apps = Json::array();
  Json windows = Json::array();
  for (std::int32_t pid = 100; pid < 150; ++pid) {
    apps.push_back({{"pid", pid}});
    windows.push_back(mainWindow(pid));
  }
  SimSession session(Json{{"apps", apps}, {"windows", windows}});
  EXPECT_EQ(listApps().size(), 50u);
  EXPECT_EQ(session.desktop.windowListReads(), 1);
}

// The order is bundle identifier, last part of the executable path, then "pid-" and the number. A
// trailing slash is ignored, so "/Applications/Notes.app/" gives "Notes.app" and not an empty
// name.
TEST(AppList, IdentifiersPreferTheBundleThenTheExecutablesName) {
  struct {
    const char* name;
    RunningApplication app;
    const char* id;
  } rows[] = {
      {"bundle", {7, ActivationPolicy::regular, "app.example", "/bin/tool", std::nullopt, false}, "app.example"},
      {"executable", {7, ActivationPolicy::regular, std::nullopt, "/usr/local/bin/tool", std::nullopt, false}, "tool"},
      {"executable folder", {7, ActivationPolicy::regular, std::nullopt, "/Applications/Notes.app/", std::nullopt, false},
       "Notes.app"},
      {"neither", {4711, ActivationPolicy::regular, std::nullopt, std::nullopt, std::nullopt, false}, "pid-4711"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(appId(row.app), row.id);
  }
}

// An app whose accessibility tree has two windows at the given left edges,
// the main window's frame being at x 100, y 50.
Json sceneWithWindowsAt(double first, double second, Json extra = Json::object()) {
  // App 42 has a null comesToFrontAfter, so it never reaches the front and activate() waits its
  // full time.
  Json scene = {
      {"frontmost", 1},
      {"apps",
       {{{"pid", 1}},
        {{"pid", 42},
         {"comesToFrontAfter", nullptr},
         {"ui",
          {{"$id", "app"},
           {"AXWindows",
            {{{"$id", "first"}, {"AXPosition", {{"x", first}, {"y", 50}}}, {"AXSize", {{"width", 800}, {"height", 600}}}},
             {{"$id", "second"},
              {"AXPosition", {{"x", second}, {"y", 50}}},
              {"AXSize", {{"width", 800}, {"height", 600}}}}}}}}}}},
      {"windows", {mainWindow(42)}},
  };
  // The update is shallow: an `extra` with "apps" replaces the whole app list, the accessibility
  // tree of app 42 included.
  scene.update(extra);
  return scene;
}

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// The main window's left edge is 100. The window at 104 is 4 away and is passed over although it
// comes first; the one at 96.5 is 3.5 away and matches.
TEST(Activation, RaisesTheMatchingWindowActivatesAndWaitsAtMostAboutSevenTenths) {
  SimSession session(sceneWithWindowsAt(104, 96.5));
  WallTime start = platform().clock->now();
  activate(42);
  // Twenty waits of 30 ms and a settling sleep of 80 ms make 0.68 s on the simulated clock.
  EXPECT_NEAR(platform().clock->now() - start, 0.68, 1e-9);
  EXPECT_EQ(session.desktop.story().text(),
            "ax application 42\n"
            "ax timeout 42 1\n"
            "ax set AXFrontmost of app\n"
            "ax set AXMain of second\n"
            "ax AXRaise second -> 0\n"
            "activate 42 options 0\n" +
                repeated("sleep 30000\n", 20) + "sleep 80000\n");
}

TEST(Activation, TakesTheFirstAccessibilityWindowWhenNoneMatches) {
  // Both edges are 4 away from 100, too far to match, so the order of the list decides.
  SimSession session(sceneWithWindowsAt(96, 104));
  activate(42);
  auto lines = session.desktop.story().lines();
  // A story that ends early must stop the test here, before its fourth and fifth lines are
  // indexed.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], "ax set AXMain of first");
  EXPECT_EQ(lines[4], "ax AXRaise first -> 0");
}

// The app comes forward after 100 ms and is looked for every 30 ms, so four sleeps (120 ms) pass
// before it is seen; the 80 ms settling follows regardless. The replaced "apps" entry has no "ui",
// hence no raise steps and "app 42" in place of "app".
TEST(Activation, StopsWaitingOnceTheAppIsInFrontButStillSettles) {
  SimSession session(sceneWithWindowsAt(100, 100, {{"apps", {{{"pid", 1}}, {{"pid", 42}, {"comesToFrontAfter", 0.1}}}}}));
  activate(42);
  EXPECT_EQ(session.desktop.story().text(),
            "ax application 42\n"
            "ax timeout 42 1\n"
            "ax set AXFrontmost of app 42\n"
            "activate 42 options 0\n" +
                repeated("sleep 30000\n", 4) + "sleep 80000\n");
}

// Without a comesToFrontAfter the app is in front at the first look, so only the settling sleep
// remains. System version 13.6 gets options 2, where the scenes that set no version get 0. The
// empty window list leaves nothing to raise.
TEST(Activation, ComesToTheFrontAtOnceAndOnOlderSystemsAsksToIgnoreOtherApps) {
  SimSession session(Json{{"os", {{"platform", "darwin"}, {"major", 13}, {"minor", 6}}},
                          {"apps", {{{"pid", 42}, {"ui", {{"$id", "app"}, {"AXWindows", Json::array()}}}}}},
                          {"windows", {mainWindow(42)}}});
  activate(42);
  EXPECT_EQ(session.desktop.story().text(),
            "ax application 42\n"
            "ax timeout 42 1\n"
            "ax set AXFrontmost of app\n"
            "activate 42 options 2\n"
            "sleep 80000\n");
}

// Pid 1 is already in front and pid 77 is not running. The unchanged clock shows that even the
// settling sleep is skipped.
TEST(Activation, TheFrontmostAppAndAGoneAppAreLeftAlone) {
  SimSession session(sceneWithWindowsAt(100, 100));
  WallTime start = platform().clock->now();
  activate(1);
  activate(77);
  EXPECT_EQ(session.desktop.story().text(), "");
  EXPECT_EQ(platform().clock->now(), start);
}

TEST(AppCommands, GeometryDescribesTheMainWindowWithoutActivating) {
  SimSession session(Json{{"frontmost", 1},
                          {"apps", {{{"pid", 1}}, {{"pid", 42}, {"hidden", true}}, {{"pid", 43}}}},
                          {"windows", {mainWindow(42), mainWindow(1, {{"name", nullptr}})}}});
  // `visible` and `hidden` are independent: a hidden app that still has a main window reports both
  // as true.
  EXPECT_EQ(handle({{"cmd", "geometry"}, {"pid", 42}}),
            Json::parse(R"({"visible": true, "bounds": {"x": 100, "y": 50, "width": 800, "height": 600},
                            "title": "Window of 42", "frontmost": false, "hidden": true})"));
  EXPECT_EQ(handle({{"cmd", "geometry"}, {"pid", 1}}),
            Json::parse(R"({"visible": true, "bounds": {"x": 100, "y": 50, "width": 800, "height": 600},
                            "title": null, "frontmost": true, "hidden": false})"));
  // App 43 runs but has no window, so the reply holds `visible` alone. Its pid is given as text,
  // which is read as a number.
  EXPECT_EQ(handle({{"cmd", "geometry"}, {"pid", "43"}}), (Json{{"visible", false}}));
  EXPECT_EQ(session.desktop.story().text(), "");
}

TEST(AppCommands, FocusUnhidesAHiddenAppBeforeActivatingIt) {
  SimSession session(Json{{"frontmost", 1},
                          {"apps", {{{"pid", 1}}, {{"pid", 42}, {"hidden", true}}}},
                          {"windows", {mainWindow(42)}}});
  EXPECT_EQ(handle({{"cmd", "focus"}, {"pid", 42}}), Json::object());
  EXPECT_EQ(session.desktop.story().text(),
            "unhide 42\n"
            "ax application 42\n"
            "ax timeout 42 1\n"
            "ax set AXFrontmost of app 42\n"
            "activate 42 options 0\n"
            "sleep 80000\n");
  // The first focus left app 42 in front, so the second must record nothing; clearing the story
  // keeps the two apart.
  session.desktop.story().clear();
  EXPECT_EQ(handle({{"cmd", "focus"}, {"pid", 42}}), Json::object());
  EXPECT_EQ(session.desktop.story().text(), "") << "the frontmost app is focused at once";
}

// Zero is no pid at all, while 43 is well formed but belongs to no app in the scene, so the two
// errors differ.
TEST(AppCommands, TargetsAreCheckedFirst) {
  SimSession session(Json{{"apps", {{{"pid", 42}}}}});
  for (const char* command : {"geometry", "focus"}) {
    SCOPED_TRACE(command);
    try {
      handle({{"cmd", command}, {"pid", 0}});
      // Reached only when nothing was thrown; without it, a command that accepted the pid would
      // pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), "pid is required.");
    }
    try {
      handle({{"cmd", command}, {"pid", 43}});
      ADD_FAILURE() << "no error";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), "The app is no longer running.");
    }
  }
}

}  // namespace
}  // namespace tavrin

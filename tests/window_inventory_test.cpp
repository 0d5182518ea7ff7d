// Which windows of an app count as on screen, and which one is its main window.
#include <gtest/gtest.h>

#include "apps/window_inventory.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// Describes windows as JSON, installs each list as a simulated desktop and checks what windowsOf
// and mainWindowOf find for app 42. The window helper builds a complete description and lets its
// extra fields replace whole top-level entries, so a test states only what differs. The tests
// cover filtering, defaults, malformed lists, the choice of main window and the order of results.
// The SimSession must exist before either query, because it installs the platform they read.
Json window(double x, double y, double width, double height, Json extra = Json::object()) {
  Json description = {{"ownerPid", 42}, {"bounds", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}}};
  description.update(extra);
  return description;
}

// Keeps the order of the windows, so that a test can compare order as well as content.
std::vector<std::uint32_t> idsOf(const std::vector<AppWindow>& windows) {
  std::vector<std::uint32_t> ids;
  for (const AppWindow& w : windows) ids.push_back(w.id);
  return ids;
}

TEST(WindowInventory, ListsOnlyTheAppsWindowsOfUsableShapeAndSize) {
  struct {
    const char* name;
    Json description;
    bool listed;
  } rows[] = {
      {"8 by 8", window(0, 0, 8, 8), true},
      {"7.5 wide", window(0, 0, 7.5, 100), false},
      {"7.9 high", window(0, 0, 100, 7.9), false},
      {"alpha 0.01", window(0, 0, 100, 100, {{"alpha", 0.01}}), false},
      {"alpha 0.02", window(0, 0, 100, 100, {{"alpha", 0.02}}), true},
      {"alpha not a number", window(0, 0, 100, 100, {{"alpha", "half"}}), true},
      {"another app", window(0, 0, 100, 100, {{"ownerPid", 43}}), false},
      {"owner as a string", window(0, 0, 100, 100, {{"ownerPid", "42"}}), false},
      {"owner as a fraction", window(0, 0, 100, 100, {{"ownerPid", 42.0}}), true},
      {"no owner", Json{{"bounds", {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}}}}, false},
      {"no bounds", Json{{"ownerPid", 42}}, false},
      {"bounds not a dictionary", Json{{"ownerPid", 42}, {"bounds", Json::array({0, 0, 100, 100})}}, false},
      {"bounds missing a height", Json{{"ownerPid", 42}, {"bounds", {{"x", 0}, {"y", 0}, {"width", 100}}}}, false},
      {"description not a dictionary", Json::array({42}), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new desktop for each row, holding one description, so the number of windows found says
    // whether that description was accepted.
    SimSession session(Json{{"windows", Json::array({row.description})}});
    // Wrong types are not all treated alike: an alpha that is not a number leaves the window
    // listed, while an owner given as a string or incomplete bounds drop it. The smallest side
    // accepted is 8, and an alpha of 0.01 is already too faint.
    EXPECT_EQ(windowsOf(42).size(), row.listed ? 1u : 0u);
  }
}

TEST(WindowInventory, FillsMissingFieldsWithTheirDefaults) {
  SimSession session(Json{{"windows", {window(10.5, -20, 300, 200)}}});
  auto windows = windowsOf(42);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].id, 0u);
  EXPECT_EQ(windows[0].frame, (Rect{10.5, -20, 300, 200}));
  EXPECT_EQ(windows[0].layer, 0);
  // A missing name gives no title, whereas the empty name further down gives an empty title; the
  // two must stay distinct.
  EXPECT_EQ(windows[0].title, std::nullopt);
  EXPECT_EQ(windows[0].alpha, 1.0);

  // Installed while the first session still exists; the query below reads the platform installed
  // last.
  SimSession named(Json{{"windows", {window(0, 0, 300, 200, {{"name", ""}, {"number", 7}, {"layer", 3}})}}});
  windows = windowsOf(42);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "");
  EXPECT_EQ(windows[0].id, 7u);
  EXPECT_EQ(windows[0].layer, 3);
}

TEST(WindowInventory, NoListOrAListOfTheWrongShapeGivesNothing) {
  // Null, a string and an object each stand in for the array; none may throw or yield a window.
  for (Json windows : {Json(nullptr), Json("windows"), Json::object()}) {
    SCOPED_TRACE(windows.dump());
    SimSession session(Json{{"windows", windows}});
    EXPECT_TRUE(windowsOf(42).empty());
    EXPECT_EQ(mainWindowOf(42), std::nullopt);
  }
}

TEST(WindowInventory, TheMainWindowIsTheLargestOrdinaryWindowFrontmostFirst) {
  struct {
    const char* name;
    Json windows;
    std::optional<std::uint32_t> main;
  } rows[] = {
      {"only too narrow", {window(0, 0, 100, 500, {{"number", 1}})}, std::nullopt},
      {"only on layer 3", {window(0, 0, 800, 600, {{"number", 1}, {"layer", 3}})}, std::nullopt},
      {"equal areas: the first listed",
       {window(0, 0, 300, 200, {{"number", 1}}), window(0, 0, 200, 300, {{"number", 2}})}, 1},
      {"a strictly larger later one",
       {window(0, 0, 300, 200, {{"number", 1}}), window(0, 0, 200, 300, {{"number", 2}}),
        window(0, 0, 301, 200, {{"number", 3}})},
       3},
      {"exactly 120 by 80", {window(0, 0, 120, 80, {{"number", 4}})}, 4},
      {"119.5 wide", {window(0, 0, 119.5, 500, {{"number", 5}})}, std::nullopt},
      {"larger window of another layer is passed over",
       {window(0, 0, 2000, 2000, {{"number", 1}, {"layer", 25}}), window(0, 0, 300, 200, {{"number", 2}})}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(Json{{"windows", row.windows}});
    auto main = mainWindowOf(42);
    // Only ordinary windows of at least 120 by 80 compete. 300x200 and 200x300 both cover 60000,
    // so the first listed wins, while 301x200 covers 60200 and beats them. A window 100 wide fails
    // whatever its height, and the 2000x2000 one loses because of its layer. Ids are compared so
    // that "none" can be a row's result too.
    EXPECT_EQ(main ? std::optional(main->id) : std::nullopt, row.main);
  }
}

TEST(WindowInventory, KeepsTheWindowServersOrder) {
  SimSession session(Json{{"windows",
                           {window(0, 0, 50, 50, {{"number", 3}}), window(0, 0, 50, 50, {{"number", 1}, {"ownerPid", 7}}),
                            window(0, 0, 50, 50, {{"number", 2}})}}});
  // The order is that of the list, not of the numbers: 3 stays ahead of 2, and the other app's
  // window between them simply drops out.
  EXPECT_EQ(idsOf(windowsOf(42)), (std::vector<std::uint32_t>{3, 2}));
  EXPECT_TRUE(windowsOf(999).empty());
}

}  // namespace
}  // namespace tavrin

// Which rectangle is captured for an app.
#include <gtest/gtest.h>

#include "base/helper_error.h"
#include "capture/capture_geometry.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// Makes a window description owned by app 42. The name and layer are absent unless given in extra,
// whose keys replace those set here.
Json window(std::uint32_t number, Rect frame, Json extra = Json::object()) {
  Json description = {{"ownerPid", 42},
                      {"number", number},
                      {"bounds", {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}}}};
  description.update(extra);
  return description;
}

// The displays share the edge at x = 1920, and the second is 56 points shorter, so the two
// together do not form a rectangle.
const Json twoDisplays = Json::parse(R"([
  {"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}},
  {"id": 2, "bounds": {"x": 1920, "y": 0, "width": 1280, "height": 1024}}])");

TEST(CaptureGeometry, GrowsTheMainWindowByNearbyWindowsOnItsDisplayOnly) {
  // The main window spans 100 to 900 across and 100 to 700 down. The gaps in the rows are measured
  // from these edges.
  const Rect main{100, 100, 800, 600};
  struct {
    const char* name;
    Json others;
    // A pop-over starting at 1250 is 350 from the edge at 900 and widens the region to 1350 - 100
    // = 1250, while one at 1350 is 450 away and is ignored. The window at 1450 is near the first
    // pop-over but 550 from the main window, so it does not count. A window reaching to 2100 is
    // cut at 1920, which gives 1920 - 100 = 1820.
    Rect expected;
  } rows[] = {
      {"the main window alone", Json::array(), {100, 100, 800, 600}},
      {"a pop-over 350 points to the right", {window(2, {1250, 200, 100, 100})}, {100, 100, 1250, 600}},
      {"a pop-over 450 points to the right", {window(2, {1350, 200, 100, 100})}, {100, 100, 800, 600}},
      {"a window wholly on the other display", {window(2, {1950, 100, 300, 300})}, {100, 100, 800, 600}},
      {"a window at the main-menu level", {window(2, {0, 0, 1920, 24}, {{"layer", 24}})}, {100, 100, 800, 600}},
      {"no chaining: a window near the first pop-over only",
       {window(2, {1250, 200, 100, 100}), window(3, {1450, 200, 100, 100})},
       {100, 100, 1250, 600}},
      {"a window over the display edge is cut to it", {window(2, {1200, 50, 900, 100})}, {100, 50, 1820, 650}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json windows = Json::array({window(1, main, {{"name", "Main"}})});
    for (const Json& other : row.others) windows.push_back(other);
    SimSession session(Json{{"displays", twoDisplays}, {"windows", windows}});
    CaptureRegion region = captureRectFor(42);
    EXPECT_EQ(region.rect, row.expected);
    // However far the rectangle has grown, the region still names the main window, not the
    // neighbour that widened it.
    EXPECT_EQ(region.window.id, 1u);
    EXPECT_EQ(region.window.title, "Main");
  }
}

TEST(CaptureGeometry, CutsToTheDisplayOfTheCentreAndRoundsOutwards) {
  struct {
    const char* name;
    Rect main;
    // Edges are rounded outwards, not the size: 10.5 + 300.2 = 310.7 becomes 311, and from 10 that
    // is 301 wide. A window from 1700 to 2500 has its centre at 2100, so the second display is
    // used and the part left of 1920 is lost, leaving 580. A centre at 1200,1100 lies below both
    // displays, so the main one cuts the height to 1080 - 900 = 180.
    Rect expected;
  } rows[] = {
      {"fractional frame", {10.5, 20.2, 300.2, 150}, {10, 20, 301, 151}},
      {"hanging off the left of the main display", {-300, 100, 800, 600}, {0, 100, 500, 600}},
      {"centre on the second display", {1700, 100, 800, 600}, {1920, 100, 580, 600}},
      {"centre on no display: measured against the main one", {1000, 900, 400, 400}, {1000, 900, 400, 180}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(Json{{"displays", twoDisplays}, {"windows", {window(1, row.main)}}});
    EXPECT_EQ(captureRectFor(42).rect, row.expected);
  }
}

TEST(CaptureGeometry, RefusesAnAppWithoutAMainWindowOrOffScreen) {
  struct {
    const char* name;
    Json windows;
    // A window of 100 by 50 is too small to be a main window, so it gives the same error as having
    // none. A window at -793 with a width of 800 leaves a strip of 7 points on the display, which
    // counts as off screen.
    const char* error;
  } rows[] = {
      {"no window", Json::array(), "The app has no open window on screen. It may be minimized or on another desktop."},
      {"only a small window", {window(1, {0, 0, 100, 50})},
       "The app has no open window on screen. It may be minimized or on another desktop."},
      {"7 points on the display", {window(1, {-793, 100, 800, 600})}, "The app's window is off screen."},
      {"wholly off every display", {window(1, {5000, 5000, 800, 600})}, "The app's window is off screen."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(Json{{"displays", twoDisplays}, {"windows", row.windows}});
    try {
      captureRectFor(42);
      ADD_FAILURE() << "no error";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), row.error);
    }
  }
}

TEST(CaptureGeometry, APointOnNoDisplayOrAFailingQueryGivesTheMainDisplay) {
  // The main display is set to the second one, so that falling back to the main display can be
  // told from falling back to the first in the list.
  SimSession session(Json{{"displays", twoDisplays}, {"mainDisplay", 2}});
  EXPECT_EQ(displayBoundsContaining({100, 100}), (Rect{0, 0, 1920, 1080}));
  // No display holds this point, so the answer is the second display, the main one here.
  EXPECT_EQ(displayBoundsContaining({-50, -50}), (Rect{1920, 0, 1280, 1024}));
  SimSession failing(Json{{"displays", twoDisplays}, {"displayQueryFails", true}});
  // The bounds are still those of a real display when the query for the point fails, and not an
  // empty rectangle.
  EXPECT_EQ(displayBoundsContaining({100, 100}), (Rect{0, 0, 1920, 1080}));
}

}  // namespace
}  // namespace tavrin

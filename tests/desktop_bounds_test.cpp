// Positions of the pointer commands are taken onto the displays before any
// event is made.
#include <gtest/gtest.h>

#include "base/helper_error.h"
#include "protocol/dispatcher.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// The primary display, and a second one left of it that reaches above it.
Json twoDisplaysScene() {
  // The far edges do not belong to a display: the last whole points are 1599,999 on the primary
  // and -1,623 on the second. The second display covers y from -400 to 623 only, so there are
  // empty corners below it and above the primary.
  return Json::parse(R"({
    "frontmost": 42,
    "apps": [{"pid": 42}],
    "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1600, "height": 1000}},
                 {"id": 2, "bounds": {"x": -1280, "y": -400, "width": 1280, "height": 1024}}]})");
}

// The story's lines that are posted events, each cut after its place (scroll
// events, which have none, before their flags).
std::vector<std::string> postedPlaces(const sim::Story& story) {
  std::vector<std::string> places;
  for (const std::string& line : story.lines()) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // plain prefix test.
    if (line.rfind("post ", 0) != 0) continue;
    const std::size_t at = line.find(" at ");
    // The search for the closing space starts 4 characters on, past " at " itself, so the cut
    // falls behind the coordinates. A line without a place is cut before " flags", which keeps the
    // wheel amounts, as in "post scrollWheel wheels 1 0".
    places.push_back(line.substr(0, at == std::string::npos ? line.find(" flags") : line.find(' ', at + 4)));
  }
  return places;
}

TEST(DesktopBounds, AMoveLandsOnTheNearestPointOfTheDisplays) {
  struct {
    const char* name;
    // The button meant in the names is at 401,340, so 65536 to the right gives 65937. Each
    // position goes to whichever display has the nearer point. From 100,-300 the second display is
    // 101 away at -1,-300 and the primary 300 away at 100,0, so the move goes sideways. From
    // -10,700 the primary is 10 away and the second display 77. Numbers given as text count too,
    // but values that are not finite are refused.
    Json x, y;
    const char* posted;  // null: refused with "A position needs x and y."
  } rows[] = {
      {"on the primary", 10.5, 20, "post mouseMoved at 10.5,20"},
      {"on the second display", -100, -300, "post mouseMoved at -100,-300"},
      {"65536 right of and below a button", 65937, 65876, "post mouseMoved at 1599,999"},
      {"65536 left of a button", -65135, 340, "post mouseMoved at -1280,340"},
      {"65536 above a button: the second display is nearer", 401, -65196, "post mouseMoved at -1,-400"},
      {"1e9 to the right", 1e9, 500, "post mouseMoved at 1599,500"},
      {"1e9 as text", "1e9", "-1e9", "post mouseMoved at 1599,0"},
      {"-1e9 each way", -1e9, -1e9, "post mouseMoved at -1280,-400"},
      {"the far corner of the primary is off it", 1600, 1000, "post mouseMoved at 1599,999"},
      {"above the primary, right of the second", 100, -300, "post mouseMoved at -1,-300"},
      {"below the second, left of the primary", -10, 700, "post mouseMoved at 0,700"},
      {"x not a number", "nan", 5, nullptr},
      {"y infinite", 5, "inf", nullptr},
      {"x minus infinity", "-infinity", 5, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(twoDisplaysScene());
    try {
      handle({{"cmd", "move"}, {"pid", 42}, {"x", row.x}, {"y", row.y}});
      EXPECT_EQ(postedPlaces(session.desktop.story()), std::vector<std::string>{row.posted});
    } catch (const HelperError& error) {
      EXPECT_EQ(row.posted, nullptr) << error.description();
      EXPECT_EQ(error.description(), "A position needs x and y.");
      // A refused position leaves no event behind, not even a move to a corrected place.
      EXPECT_EQ(postedPlaces(session.desktop.story()), std::vector<std::string>{});
    }
  }
}

TEST(DesktopBounds, EveryPointerCommandTakesItsPositionsOntoTheDisplays) {
  struct {
    const char* name;
    Json request;
    // The first event is a move to the corrected place in all three rows. For the scroll it is the
    // only one that shows the position, since wheel events carry none.
    const char* first;  // the first posted event
    const char* last;   // the last one
  } rows[] = {
      {"click", {{"cmd", "click"}, {"x", 65937}, {"y", 65876}},
       "post mouseMoved at 1599,999", "post leftMouseUp at 1599,999"},
      {"scroll", {{"cmd", "scroll"}, {"x", -65135}, {"y", 340}, {"dy", 1}},
       "post mouseMoved at -1280,340", "post scrollWheel wheels 1 0"},
      {"drag from one side to the other", {{"cmd", "drag"}, {"fromX", 1e9}, {"fromY", 0}, {"toX", -1e9}, {"toY", 0}},
       "post mouseMoved at 1599,0", "post leftMouseUp at -1280,0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(twoDisplaysScene());
    Json request = row.request;
    request["pid"] = 42;
    handle(request);
    std::vector<std::string> places = postedPlaces(session.desktop.story());
    // Stops here when nothing was posted, because front and back of an empty vector are undefined.
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places.front(), row.first);
    // For the drag this shows that its end is corrected on its own: it goes to -1280,0 while the
    // start went to 1599,0.
    EXPECT_EQ(places.back(), row.last);
  }
}

TEST(DesktopBounds, APositionIsKeptWhenNoDisplayIsKnown) {
  // There are two ways to know no display: the query fails although displays exist, or it succeeds
  // with an empty list. In both the position must pass unchanged, since there is nothing to
  // measure it against.
  for (Json displays : {Json::object({{"displayQueryFails", true}}), Json::object({{"displays", Json::array()}})}) {
    SCOPED_TRACE(displays.dump());
    Json scene = twoDisplaysScene();
    scene.update(displays);
    SimSession session(scene);
    handle({{"cmd", "move"}, {"pid", 42}, {"x", 65937}, {"y", -5}});
    EXPECT_EQ(postedPlaces(session.desktop.story()), std::vector<std::string>{"post mouseMoved at 65937,-5"});
  }
}

}  // namespace
}  // namespace tavrin

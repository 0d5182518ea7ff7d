// The capture command: its preconditions, its arguments and the shape of its reply.
#include <set>

#include <gtest/gtest.h>

#include "base/helper_error.h"
#include "protocol/dispatcher.h"
#include "support/sim_session.h"

namespace tavrin {
namespace {

using testing::SimSession;

// Describes a desktop where app 1 is frontmost and app 42 owns one window, 2000 by 1000 points,
// wholly inside a single display. App 42 sits behind on purpose: a capture that brought it forward
// would leave a trace in the story.
Json scene(Json extra = Json::object()) {
  Json base = Json::parse(R"({
    "frontmost": 1,
    "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 3000, "height": 2000}}],
    "apps": [{"pid": 1}, {"pid": 42, "ui": {
      "AXWindows": [{"AXRole": "AXWindow", "AXChildren": [
        {"AXRole": "AXButton", "AXTitle": "OK",
         "AXPosition": {"x": 200, "y": 150}, "AXSize": {"width": 80, "height": 30}}]}],
      "AXMenuBar": {"AXChildren": [{"AXTitle": "Apple"}, {"AXTitle": "File"}, {"AXTitle": "Edit"}]}}}],
    "windows": [{"ownerPid": 42, "number": 3, "name": "Report",
                 "bounds": {"x": 100, "y": 100, "width": 2000, "height": 1000}}]})");
  // The update replaces whole top-level keys and does not merge below them, so an extra of
  // {"windows": []} takes the window away instead of adding to the list.
  base.update(extra);
  return base;
}

std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// Compared as a whole set, so a reply with one key too many fails just like a reply with one
// missing.
const std::set<std::string> pictureKeys = {"imageBase64", "mimeType", "width", "height", "rect", "main", "title"};

TEST(CaptureCommand, RepliesWithThePictureAndUnlessDeclinedTheControlsAndMenus) {
  struct {
    const char* name;
    Json elements;  // null: not in the request
    // Only false and the number 0 decline. The string "no" and the number 2 still bring the
    // controls and menus, as does leaving the key out.
    bool withElements;
  } rows[] = {
      {"omitted", nullptr, true},
      {"true", true, true},
      {"a string", "no", true},
      {"2", 2, true},
      {"false", false, false},
      {"0", 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(scene());
    Json request = {{"cmd", "capture"}, {"pid", 42}};
    if (!row.elements.is_null()) request["elements"] = row.elements;
    Json reply = handle(request);
    std::set<std::string> expected = pictureKeys;
    if (row.withElements) expected.insert({"elements", "elementsTruncated", "menus"});
    EXPECT_EQ(keysOf(reply), expected);
    EXPECT_EQ(reply["mimeType"], "image/jpeg");
    EXPECT_EQ(reply["title"], "Report");
    EXPECT_EQ(reply["rect"], (Json{{"x", 100}, {"y", 100}, {"width", 2000}, {"height", 1000}}));
    // With no second window near it, the captured rectangle is exactly the main window's frame.
    EXPECT_EQ(reply["main"], reply["rect"]);
    // The longer edge is brought down to the default of 1600 pixels: 2000 by 1000 points times 0.8
    // gives 1600 by 800.
    EXPECT_EQ(reply["width"], 1600);
    EXPECT_EQ(reply["height"], 800);
    if (row.withElements) {
      // The position is the centre of the button, 200 + 80/2 = 240 and 150 + 30/2 = 165, in screen
      // points. It is not scaled by the picture's 0.8.
      EXPECT_EQ(reply["elements"], Json::parse(R"([{"role": "button", "name": "OK", "x": 240, "y": 165,
                                                     "width": 80, "height": 30}])"));
      EXPECT_EQ(reply["elementsTruncated"], false);
      // The first entry of the menu bar, "Apple", is left out of the menus.
      EXPECT_EQ(reply["menus"], Json::parse(R"(["File", "Edit"])"));
    }
    EXPECT_EQ(session.desktop.story().text().find("activate"), std::string::npos) << "capture brought the app forward";
  }
}

TEST(CaptureCommand, ReadsMaxEdgeAndQualityLeniently) {
  struct {
    const char* name;
    // Null is sent as a null value here, not left out, and it falls back to 1600 like text that
    // does not read as a number. A leading space is enough to make "800" unreadable, while 0 is a
    // number and is raised to one pixel.
    Json maxEdge;
    std::int64_t width;
  } rows[] = {
      {"absent", nullptr, 1600},
      {"800", 800, 800},
      {"the string 800", "800", 800},
      {"a string with a space", " 800", 1600},
      {"0", 0, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(scene());
    // The quality "best" is no number either, and the request must still succeed.
    Json reply = handle({{"cmd", "capture"}, {"pid", 42}, {"maxEdge", row.maxEdge}, {"quality", "best"}, {"elements", false}});
    EXPECT_EQ(reply["width"], row.width);
  }
}

TEST(CaptureCommand, AnUntitledWindowHasANullTitle) {
  Json untitled = scene();
  untitled["windows"][0].erase("name");
  SimSession session(untitled);
  Json reply = handle({{"cmd", "capture"}, {"pid", 42}, {"elements", false}});
  // This has to come first: indexing a missing key would insert a null, and the next check would
  // then pass for a reply without any title.
  ASSERT_TRUE(reply.contains("title"));
  EXPECT_TRUE(reply["title"].is_null());
}

TEST(CaptureCommand, RefusesBeforeLookingWhenItCannotCapture) {
  struct {
    const char* name;
    // Each row's extra replaces whole keys of the scene, so one precondition fails at a time while
    // the rest of the desktop stays fit for capture.
    Json extra;
    const char* error;
  } rows[] = {
      {"macOS 13, permission granted", {{"os", {{"platform", "darwin"}, {"major", 13}, {"minor", 6}}}},
       "Sharing apps needs macOS 14 Sonoma or later."},
      {"a Linux desktop that cannot capture",
       {{"os", {{"platform", "linux"}, {"major", 6}, {"minor", 1}}}, {"captureSupported", false}},
       "Sharing apps needs a desktop whose windows Tavrin can capture."},
      {"no screen permission", {{"screen", false}}, "permission:screen"},
      {"no window", {{"windows", Json::array()}},
       "The app has no open window on screen. It may be minimized or on another desktop."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SimSession session(scene(row.extra));
    try {
      handle({{"cmd", "capture"}, {"pid", 42}});
      ADD_FAILURE() << "no error";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), row.error);
    }
    // The empty story shows that the refusal came before anything was done on the desktop, not
    // merely before the reply.
    EXPECT_EQ(session.desktop.story().text(), "") << "something was captured";
  }
}

}  // namespace
}  // namespace tavrin

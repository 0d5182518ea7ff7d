// A scripted desktop: apps, window descriptions, displays, accessibility trees
// and the answers of the permission checks. Tests build scenes from JSON (see
// sceneFromJson for the format); every field has a plain default.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "platform/accessibility.h"
#include "platform/displays.h"
#include "platform/system_info.h"
#include "platform/workspace.h"

namespace tavrin::sim {

// An attribute of a simulated element. Element values refer to other nodes by
// index; a read of Failure fails with its code, a read of Timeout stalls for
// the application's messaging timeout and then fails.
struct NodeRef {
  int node;
};
struct NodeList {
  std::vector<int> nodes;
};
struct Failure {
  AXError code;
};
struct Timeout {};
using Attribute = std::variant<std::string, double, bool, Point, Size, NodeRef, NodeList, Failure, Timeout>;

struct Node {
  std::string label;  // how the story names the element
  std::map<std::string, Attribute, std::less<>> attributes;
  std::map<std::string, AXError, std::less<>> actionResults;  // actions not listed succeed
};

struct App {
  RunningApplication running;
  std::optional<int> uiRoot;  // node of the application element
  // Seconds after an activation request until the app is frontmost; never when absent.
  std::optional<double> comesToFrontAfter = 0.0;
};

struct Display {
  DisplayId id = 1;
  Rect bounds;
  double pixelScale = 1;
};

struct Scene {
  OperatingSystem os{"darwin", 14, 5};
  std::optional<bool> captureSupported;  // when absent: darwin 14 or later
  bool accessibilityTrusted = true;
  bool screenAccess = true;
  std::int32_t selfPid = 9000;
  std::int32_t parentPid = 9001;
  std::optional<std::int32_t> frontmost;
  std::vector<App> apps;
  std::optional<Json> windows = Json::array();  // loose window descriptions, front to back
  std::int64_t mainMenuLevel = 24;
  std::vector<Display> displays{{1, {0, 0, 1920, 1080}, 1}};
  DisplayId mainDisplay = 1;
  bool displayQueryFails = false;
  std::vector<Node> nodes;
  // The capture service: its errors, and whether pictures arrive only when the
  // test delivers them (SimDesktop::deliverLateCaptures).
  std::optional<std::string> contentError;
  std::optional<std::string> captureError;
  bool capturesArriveLate = false;
  // Until this time on the simulated clock every picture differs from the
  // one before: an app still drawing.
  double repaintsUntil = 0;
  // Until this time, the apps send an accessibility event for every look.
  double accessibilityEventsUntil = 0;
  bool eventsCanBeMade = true;
  bool tapAllowed = true;
  // Real seconds that every permission check takes: a desktop that answers slowly.
  double serviceStallSeconds = 0;
};

// Reads a scene. Apps carry their accessibility tree under "ui" as nested
// nodes: keys starting with "AX" are attributes; an attribute's value is a
// string, number or boolean, {"x","y"} a point, {"width","height"} a size,
// an object a child element, an array of objects a list of elements,
// {"$ref": label} an element labelled elsewhere, {"$fail": code} a failing
// read and {"$timeout": true} a read that times out. "$id" labels a node and
// "$actions" maps action names to result codes. Throws std::invalid_argument
// on a malformed scene.
Scene sceneFromJson(const Json& json);

}  // namespace tavrin::sim

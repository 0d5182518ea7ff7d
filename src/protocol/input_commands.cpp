// `click`, `move`, `drag`, `scroll`, `type` and `key`: each brings its app to
// the front before it reads any other argument, then acts. Positions are
// taken onto the desktop as they are read.
#include "apps/activation.h"
#include "base/helper_error.h"
#include "input/desktop_bounds.h"
#include "input/keyboard_actions.h"
#include "input/mouse_actions.h"
#include "protocol/arguments.h"
#include "protocol/branches.h"

namespace tavrin {

namespace {

// The target app, brought to the front.
void frontTarget(const Json& request) { activate(pidArg(request)); }

// Both corners of a drag and the single point of the other commands come through here, so the
// mouse actions below receive only positions that `insideDesktop` has returned.
Point position(const Json& request, const char* x, const char* y) {
  return insideDesktop(point(argument(request, x), argument(request, y)));
}

// When `textList` gives no value, the action gets an empty list rather than an error.
std::vector<std::string> modifierNames(const Json& request) {
  return textList(argument(request, "modifiers")).value_or(std::vector<std::string>{});
}

}  // namespace

Json clickCommand(const Json& request) {
  frontTarget(request);
  Point at = position(request, "x", "y");
  std::string button = text(argument(request, "button")).value_or("left");
  std::int64_t clicks = count(argument(request, "clicks")).value_or(1);
  click(at, button, clicks, modifierNames(request));
  // Empty because `answerRequest` adds `id` and `ok` to whatever the command returns.
  return Json::object();
}

// A `modifiers` member is not read here, unlike in the other mouse commands.
Json moveCommand(const Json& request) {
  frontTarget(request);
  moveMouse(position(request, "x", "y"), 0);
  return Json::object();
}

Json dragCommand(const Json& request) {
  frontTarget(request);
  Point from = position(request, "fromX", "fromY");
  Point to = position(request, "toX", "toY");
  // Both ends are read before the drag starts, so an exception from reading either one leaves no
  // drag half done.
  drag(from, to, modifierNames(request));
  return Json::object();
}

Json scrollCommand(const Json& request) {
  frontTarget(request);
  Point at = position(request, "x", "y");
  // Each axis defaults on its own: a request with only `dy` 3 scrolls by (0, 3).
  std::int32_t dx = int32(argument(request, "dx")).value_or(0);
  std::int32_t dy = int32(argument(request, "dy")).value_or(0);
  scroll(at, dx, dy, modifierNames(request));
  return Json::object();
}

Json typeCommand(const Json& request) {
  frontTarget(request);
  // A request without usable text is not refused here, unlike one without a key in `keyCommand`.
  typeText(text(argument(request, "text")).value_or(""));
  return Json::object();
}

Json keyCommand(const Json& request) {
  frontTarget(request);
  std::optional<std::string> name = text(argument(request, "key"));
  // Thrown after the app was brought to the front, so a refused request has still changed the
  // desktop; `answerRequest` turns the exception into the error reply.
  if (!name) throw HelperError("key is required.");
  std::int64_t repeat = count(argument(request, "repeat")).value_or(1);
  pressKey(*name, modifierNames(request), repeat);
  return Json::object();
}

}  // namespace tavrin

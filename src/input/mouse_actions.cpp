/*
 * Plays pointer actions as timed runs of synthetic events. Click, drag and scroll turn modifier
 * names into flags once, move the pointer to the starting point and pause, then post their own
 * events with those same flags.
 */
#include "input/mouse_actions.h"

#include <algorithm>
#include <cstdlib>

#include "input/event_posting.h"

namespace tavrin {

namespace {

// The lines of one axis, at most `maxScrollLines`.
std::int64_t steps(std::int32_t amount) {
  // Widened to 64 bits before abs, since -2147483648 has no positive 32-bit counterpart.
  return std::min<std::int64_t>(std::abs(std::int64_t{amount}), maxScrollLines);
}

}  // namespace

void moveMouse(Point to, EventFlags modifiers) {
  postMouseEvent(EventType::mouseMoved, to, MouseButton::left, modifiers);
}

void click(Point at, const std::string& button, std::int64_t clicks, const std::vector<std::string>& modifiers) {
  bool right = button == "right";
  EventType down = right ? EventType::rightMouseDown : EventType::leftMouseDown;
  EventType up = right ? EventType::rightMouseUp : EventType::leftMouseUp;
  MouseButton which = right ? MouseButton::right : MouseButton::left;
  EventFlags modifierFlags = flags(modifiers);

  moveMouse(at, modifierFlags);
  pause(40000);
  std::int64_t count = std::clamp<std::int64_t>(clicks, 1, 3);
  // Two clicks give down 1, up 1, down 2, up 2, with 65 ms asked for between a release and the
  // next press.
  for (std::int64_t state = 1; state <= count; ++state) {
    postMouseEvent(down, at, which, modifierFlags, state);
    pause(25000);
    postMouseEvent(up, at, which, modifierFlags, state);
    pause(25000);
    pause(40000);
  }
}

void drag(Point from, Point to, const std::vector<std::string>& modifiers) {
  EventFlags modifierFlags = flags(modifiers);
  moveMouse(from, modifierFlags);
  pause(50000);
  postMouseEvent(EventType::leftMouseDown, from, MouseButton::left, modifierFlags);
  pause(60000);
  for (int i = 1; i <= 16; ++i) {
    // t is exact in binary and ends at 1: from x 100 to 260 the points are 110, 120 and so on up
    // to 260.
    double t = i * 0.0625;
    Point p{t * (to.x - from.x) + from.x, t * (to.y - from.y) + from.y};
    postMouseEvent(EventType::leftMouseDragged, p, MouseButton::left, modifierFlags);
    pause(14000);
  }
  pause(40000);
  postMouseEvent(EventType::leftMouseUp, to, MouseButton::left, modifierFlags);
}

void scroll(Point at, std::int32_t dx, std::int32_t dy, const std::vector<std::string>& modifiers) {
  EventFlags modifierFlags = flags(modifiers);
  moveMouse(at, modifierFlags);
  pause(40000);
  std::int32_t horizontal = dx == 0 ? 0 : dx > 0 ? 1 : -1;
  std::int32_t vertical = dy == 0 ? 0 : dy > 0 ? 1 : -1;
  // dx 3 and dy -10 give ten events, each vertical -1 and horizontal 1; 0 and 0 still give one,
  // with both at 0.
  std::int64_t count = std::max<std::int64_t>({steps(dx), steps(dy), 1});
  for (std::int64_t i = 0; i < count; ++i) {
    postScrollWheelEvent(vertical, horizontal, modifierFlags);
    pause(18000);
  }
}

}  // namespace tavrin

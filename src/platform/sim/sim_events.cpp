// Input events recorded in the story, and a tap the test feeds.
#include <cstdio>
#include <string>

#include "platform/sim/sim_services.h"

namespace tavrin::sim {

namespace {

const char* typeName(EventType type) {
  switch (type) {
    case EventType::leftMouseDown: return "leftMouseDown";
    case EventType::leftMouseUp: return "leftMouseUp";
    case EventType::rightMouseDown: return "rightMouseDown";
    case EventType::rightMouseUp: return "rightMouseUp";
    case EventType::mouseMoved: return "mouseMoved";
    case EventType::leftMouseDragged: return "leftMouseDragged";
    case EventType::keyDown: return "keyDown";
    case EventType::keyUp: return "keyUp";
    case EventType::scrollWheel: return "scrollWheel";
    case EventType::otherMouseDown: return "otherMouseDown";
    case EventType::tapDisabledByTimeout: return "tapDisabledByTimeout";
    case EventType::tapDisabledByUserInput: return "tapDisabledByUserInput";
  }
  return "unknown";
}

// UTF-16 units as text: printable ASCII as itself, anything else as \uXXXX,
// so that a surrogate split between two chunks stays visible.
std::string unitsText(const std::u16string& units) {
  std::string text;
  for (char16_t unit : units) {
    if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
      text += static_cast<char>(unit);
    } else {
      // A UTF-16 unit needs at most four hex digits, so the escape takes six characters and its
      // terminator fits in the eight bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
      text += escaped;
    }
  }
  return text;
}

// Builds the line from the type, then the fields that matter to that kind of event, then flags and
// user data. A left press at 10,20 with click state 1 and the rest zero gives "post leftMouseDown
// at 10,20 left click 1 flags 0x0 user 0x0".
std::string describe(const InputEvent& event) {
  char buffer[160];
  std::string line = std::string("post ") + typeName(event.type);
  switch (event.type) {
    case EventType::keyDown:
    case EventType::keyUp:
      line += " key " + std::to_string(event.keyCode);
      if (!event.unicodeString.empty()) line += " text \"" + unitsText(event.unicodeString) + "\"";
      break;
    case EventType::scrollWheel:
      line += " wheels " + std::to_string(event.verticalWheel) + " " + std::to_string(event.horizontalWheel);
      break;
    default:
      std::snprintf(buffer, sizeof buffer, " at %g,%g %s", event.location.x, event.location.y,
                    event.button == MouseButton::right ? "right" : "left");
      line += buffer;
      if (event.clickState) line += " click " + std::to_string(*event.clickState);
      break;
  }
  std::snprintf(buffer, sizeof buffer, " flags 0x%llx user 0x%llx", static_cast<unsigned long long>(event.flags),
                static_cast<unsigned long long>(event.sourceUserData));
  return line + buffer;
}

// The handle of the one tap a simulated desktop can have.
struct SimTap {};

}  // namespace

// The source carries no state: the create methods ignore the one they are given, so a non-null
// handle is enough.
EventSource SimEvents::createEventSource() { return std::make_shared<const int>(0); }

// The create methods all end here, so one scene switch makes each of them return nullopt. Creating
// an event leaves no trace in the story; only post does.
std::optional<InputEvent> SimEvents::made(InputEvent event) {
  std::lock_guard lock(world_.mutex);
  if (!world_.scene.eventsCanBeMade) return std::nullopt;
  return event;
}

std::optional<InputEvent> SimEvents::createMouseEvent(const EventSource&, EventType type, Point location,
                                                      MouseButton button) {
  InputEvent event;
  event.type = type;
  event.location = location;
  event.button = button;
  return made(std::move(event));
}

std::optional<InputEvent> SimEvents::createKeyboardEvent(const EventSource&, std::uint16_t virtualKey, bool keyDown) {
  InputEvent event;
  // The type and the keyDown field are set from the same argument and so cannot disagree.
  event.type = keyDown ? EventType::keyDown : EventType::keyUp;
  event.keyCode = virtualKey;
  event.keyDown = keyDown;
  return made(std::move(event));
}

std::optional<InputEvent> SimEvents::createScrollWheelEvent(const EventSource&, std::int32_t verticalWheel,
                                                            std::int32_t horizontalWheel) {
  InputEvent event;
  event.type = EventType::scrollWheel;
  event.verticalWheel = verticalWheel;
  event.horizontalWheel = horizontalWheel;
  return made(std::move(event));
}

void SimEvents::post(const InputEvent& event) { world_.story.add(describe(event)); }

EventTap SimEvents::createListenOnlyTap(std::uint64_t mask, TapCallback callback) {
  std::lock_guard lock(world_.mutex);
  // A refusal returns a null handle and leaves the registered callback as it was.
  if (!world_.scene.tapAllowed) {
    world_.story.add("tap refused");
    return nullptr;
  }
  char line[64];
  std::snprintf(line, sizeof line, "tap created mask 0x%llx", static_cast<unsigned long long>(mask));
  world_.story.add(line);
  // Registering does not turn delivery on: userInput hands nothing over until enableTap has run.
  // There is one slot, so a later tap replaces the callback of an earlier one. The mask is told in
  // the story but not kept.
  world_.tapCallback = callback;
  return std::make_shared<SimTap>();
}

void SimEvents::addTapToMainRunLoop(const EventTap&) { world_.story.add("tap added to main run loop"); }

void SimEvents::enableTap(const EventTap&) {
  world_.story.add("tap enabled");
  std::lock_guard lock(world_.mutex);
  world_.tapEnabled = true;
}

double SimEvents::secondsSinceLastEventType(EventType type) {
  // The clock's own mutex is taken inside the world's, the same order as in userInput. Keep to
  // that order, as taking them the other way round elsewhere could deadlock.
  std::lock_guard lock(world_.mutex);
  // Each type has its own entry, so a mouse move does not make the last key press look recent.
  // With a keyDown recorded at second 5 and the clock at 8, asking for keyDown gives 3.
  auto last = world_.lastUserInput.find(type);
  // Never seen: as long ago as the simulated clock can tell.
  if (last == world_.lastUserInput.end()) return world_.clock.now() - distantPast;
  return world_.clock.now() - last->second;
}

}  // namespace tavrin::sim

/*
 * Builds input events as plain values, setting only the fields that belong to each kind and
 * leaving the rest as InputEvent initialises them. Mouse and keyboard requests are checked against
 * the button and keysym lookups first, and give no event when the lookup has no answer.
 */
#include "platform/linux/linux_input_events.h"

#include "platform/linux/linux_key_symbols.h"

namespace tavrin {

std::optional<std::pair<unsigned, bool>> linuxButtonOf(EventType type) {
  switch (type) {
    case EventType::leftMouseDown: return std::pair{1u, true};
    case EventType::leftMouseUp: return std::pair{1u, false};
    case EventType::rightMouseDown: return std::pair{3u, true};
    case EventType::rightMouseUp: return std::pair{3u, false};
    default: return std::nullopt;
  }
}

std::optional<InputEvent> linuxMouseEvent(EventType type, Point location, MouseButton button) {
  // Moves and left drags are named here because linuxButtonOf has no button for them, yet they are
  // valid; scrollWheel, for one, passes none of the three tests.
  if (type != EventType::mouseMoved && type != EventType::leftMouseDragged && !linuxButtonOf(type)) {
    return std::nullopt;
  }
  InputEvent event;
  event.type = type;
  event.location = location;
  event.button = button;
  return event;
}

std::optional<InputEvent> linuxKeyboardEvent(std::uint16_t virtualKey, bool keyDown) {
  if (!keysymOfVirtualKey(virtualKey)) return std::nullopt;
  InputEvent event;
  event.type = keyDown ? EventType::keyDown : EventType::keyUp;
  event.keyCode = virtualKey;
  event.keyDown = keyDown;
  return event;
}

InputEvent linuxScrollWheelEvent(std::int32_t verticalWheel, std::int32_t horizontalWheel) {
  InputEvent event;
  event.type = EventType::scrollWheel;
  event.verticalWheel = verticalWheel;
  event.horizontalWheel = horizontalWheel;
  return event;
}

}  // namespace tavrin

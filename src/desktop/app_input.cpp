#include "desktop/app_input.h"

#include "input/key_tables.h"
#include "platform/platform.h"

namespace tavrin {

void pressMenuKey(atspi::MenuKey key) {
  const std::string_view name = key == atspi::MenuKey::enter    ? "enter"
                                : key == atspi::MenuKey::escape ? "escape"
                                                                : "option";
  const std::uint16_t code = *keyCodes.find(name);
  EventServices& events = *platform().events;
  for (const bool down : {true, false}) {
    if (std::optional<InputEvent> event = events.createKeyboardEvent(nullptr, code, down)) events.post(*event);
  }
}

bool leftClickAt(Point at) {
  EventServices& events = *platform().events;
  for (const EventType type : {EventType::mouseMoved, EventType::leftMouseDown, EventType::leftMouseUp}) {
    std::optional<InputEvent> event = events.createMouseEvent(nullptr, type, at, MouseButton::left);
    if (!event) return false;
    events.post(*event);
  }
  return true;
}

}  // namespace tavrin

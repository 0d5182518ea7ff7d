#include "platform/gnome/gnome_events.h"

#include <utility>
#include <vector>

#include "base/text_units.h"
#include "platform/gnome/gnome_shell.h"
#include "platform/linux/linux_key_symbols.h"
#include "platform/platform_error.h"

namespace tavrin::gnome {

namespace {

// The shell's button of each mouse event type that presses or releases one.
std::optional<std::pair<unsigned, bool>> buttonOf(EventType type) {
  switch (type) {
    case EventType::leftMouseDown: return std::pair{1u, true};
    case EventType::leftMouseUp: return std::pair{1u, false};
    case EventType::rightMouseDown: return std::pair{3u, true};
    case EventType::rightMouseUp: return std::pair{3u, false};
    default: return std::nullopt;
  }
}

// The modifier keys an event's flags name, held around `body`; a key that is
// the event's own key is left to the event.
template <class Body>
void withModifiers(EventFlags flags, std::uint32_t ownKeysym, Body body) {
  std::vector<std::uint32_t> held;
  for (const auto& [flag, keysym] : modifierKeysyms) {
    if ((flags & flag) == 0 || keysym == ownKeysym) continue;
    setKey(keysym, true);
    held.push_back(keysym);
  }
  try {
    body();
  } catch (...) {
    for (auto keysym = held.rbegin(); keysym != held.rend(); ++keysym) setKey(*keysym, false);
    throw;
  }
  for (auto keysym = held.rbegin(); keysym != held.rend(); ++keysym) setKey(*keysym, false);
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

EventSource GnomeEvents::createEventSource() { return nullptr; }

std::optional<InputEvent> GnomeEvents::createMouseEvent(const EventSource&, EventType type, Point location,
                                                        MouseButton button) {
  // An other-button press has no release type to end it, so it is not made:
  // it would leave a button held.
  if (type != EventType::mouseMoved && type != EventType::leftMouseDragged && !buttonOf(type)) return std::nullopt;
  InputEvent event;
  event.type = type;
  event.location = location;
  event.button = button;
  return event;
}

std::optional<InputEvent> GnomeEvents::createKeyboardEvent(const EventSource&, std::uint16_t virtualKey,
                                                           bool keyDown) {
  if (!keysymOfVirtualKey(virtualKey)) return std::nullopt;
  InputEvent event;
  event.type = keyDown ? EventType::keyDown : EventType::keyUp;
  event.keyCode = virtualKey;
  event.keyDown = keyDown;
  return event;
}

std::optional<InputEvent> GnomeEvents::createScrollWheelEvent(const EventSource&, std::int32_t verticalWheel,
                                                              std::int32_t horizontalWheel) {
  InputEvent event;
  event.type = EventType::scrollWheel;
  event.verticalWheel = verticalWheel;
  event.horizontalWheel = horizontalWheel;
  return event;
}

void GnomeEvents::post(const InputEvent& event) {
  std::lock_guard lock(mutex_);
  if (event.type == EventType::keyDown || event.type == EventType::keyUp) {
    if (!event.unicodeString.empty()) return typeUnicode(event);
    const std::uint32_t keysym = keysymOfVirtualKey(event.keyCode).value_or(0);
    if (keysym == 0) return;
    return withModifiers(event.flags, keysym, [&] { setKey(keysym, event.keyDown); });
  }
  if (event.type == EventType::scrollWheel) {
    return withModifiers(event.flags, 0, [&] { scrollWheel(event.verticalWheel, event.horizontalWheel); });
  }
  withModifiers(event.flags, 0, [&] {
    movePointer(event.location);
    if (auto button = buttonOf(event.type)) setButton(button->first, button->second);
  });
}

// The text goes with the key-down event; its key-up has nothing to add.
void GnomeEvents::typeUnicode(const InputEvent& event) {
  if (!event.keyDown) return;
  std::u16string units;
  if (pendingHighSurrogate_ != 0) units.push_back(std::exchange(pendingHighSurrogate_, 0));
  units += event.unicodeString;
  if (isHighSurrogate(units.back())) {
    pendingHighSurrogate_ = units.back();
    units.pop_back();
  }
  if (units.empty()) return;
  withModifiers(event.flags, 0, [&] { typeText(utf8FromUtf16(units)); });
}

EventTap GnomeEvents::createListenOnlyTap(std::uint64_t, TapCallback) { return nullptr; }

void GnomeEvents::addTapToMainRunLoop(const EventTap&) {}

void GnomeEvents::enableTap(const EventTap&) {}

double GnomeEvents::secondsSinceLastEventType(EventType) { return 1e9; }

void GnomeEvents::releaseBeforeExit() {
  try {
    releaseAll();
  } catch (const PlatformError&) {
  }
}

}  // namespace tavrin::gnome

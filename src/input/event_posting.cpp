/*
 * Builds mouse, key and scroll events from one shared event source and sends them to the platform.
 * The three makers add modifiers and their own extras, then hand the event to post, which marks it
 * and records the time. They pass the source along as it stands, so createEventSource has to come
 * first.
 */
#include "input/event_posting.h"

#include <atomic>

#include "platform/platform.h"

namespace tavrin {

namespace {

EventSource eventSource;
std::atomic<WallTime> lastInjected{distantPast};

}  // namespace

void createEventSource() { eventSource = platform().events->createEventSource(); }

EventFlags flags(const std::vector<std::string>& names) {
  EventFlags result = 0;
  for (const std::string& name : names) {
    // Flags are or-ed together, so a repeated name changes nothing.
    if (name == "shift") result |= shiftFlag;
    else if (name == "control") result |= controlFlag;
    else if (name == "option") result |= optionFlag;
    else if (name == "command") result |= commandFlag;
  }
  return result;
}

void post(std::optional<InputEvent> event) {
  if (!event) return;
  event->sourceUserData = injectedMarker;
  // Stored ahead of the post, so whoever receives the event already reads its time, not the
  // previous one's.
  lastInjected.store(platform().clock->now());
  platform().events->post(*event);
}

WallTime lastInjectedAt() { return lastInjected.load(); }

void postMouseEvent(EventType type, Point location, MouseButton button, EventFlags modifiers,
                    std::optional<std::int64_t> clickState) {
  auto event = platform().events->createMouseEvent(eventSource, type, location, button);
  if (!event) return;
  event->flags = modifiers;
  // Empty when the caller gives none, as moveMouse and drag do.
  event->clickState = clickState;
  post(std::move(event));
}

void postKeyboardEvent(std::uint16_t virtualKey, bool keyDown, EventFlags modifiers,
                       const std::u16string& unicodeString) {
  auto event = platform().events->createKeyboardEvent(eventSource, virtualKey, keyDown);
  if (!event) return;
  event->flags = modifiers;
  event->unicodeString = unicodeString;
  post(std::move(event));
}

void postScrollWheelEvent(std::int32_t verticalWheel, std::int32_t horizontalWheel, EventFlags modifiers) {
  auto event = platform().events->createScrollWheelEvent(eventSource, verticalWheel, horizontalWheel);
  if (!event) return;
  event->flags = modifiers;
  post(std::move(event));
}

void pause(std::uint64_t microseconds) { platform().clock->sleepMicroseconds(microseconds); }

}  // namespace tavrin

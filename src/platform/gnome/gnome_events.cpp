/*
 * Carries the core's input events to the GNOME shell as key, button, pointer, wheel and text
 * calls. The create methods just build event values; nothing reaches the shell until `post`, which
 * picks the call by event type and holds the flagged modifiers down around it. `mutex_` keeps one
 * event's sequence of calls, and the surrogate kept between text events, apart from another's. The
 * age of the user's last input is asked of the shell and cached under a lock of its own, so
 * reading it does not wait for a post.
 */
#include "platform/gnome/gnome_events.h"

#include <chrono>
#include <utility>
#include <vector>

#include "base/text_units.h"
#include "platform/gnome/gnome_shell.h"
#include "platform/linux/linux_input_events.h"
#include "platform/linux/linux_key_symbols.h"
#include "platform/platform_error.h"

namespace tavrin::gnome {

namespace {

// The modifier keys an event's flags name, held around `body`; a key that is
// the event's own key is left to the event.
template <class Body>
void withModifiers(EventFlags flags, std::uint32_t ownKeysym, Body body) {
  std::vector<std::uint32_t> held;
  for (const auto& [flag, keysym] : modifierKeysyms) {
    // Shift's own key-down may carry `shiftFlag`; holding Shift here as well would release it
    // after the body and undo the event. An `ownKeysym` of 0 leaves out no modifier.
    if ((flags & flag) == 0 || keysym == ownKeysym) continue;
    setKey(keysym, true);
    held.push_back(keysym);
  }
  try {
    body();
  } catch (...) {
    // Without this a body that throws would leave the modifiers pressed on the user's desktop.
    for (auto keysym = held.rbegin(); keysym != held.rend(); ++keysym) setKey(*keysym, false);
    throw;
  }
  for (auto keysym = held.rbegin(); keysym != held.rend(); ++keysym) setKey(*keysym, false);
}

}  // namespace

EventSource GnomeEvents::createEventSource() { return nullptr; }

std::optional<InputEvent> GnomeEvents::createMouseEvent(const EventSource&, EventType type, Point location,
                                                        MouseButton button) {
  return linuxMouseEvent(type, location, button);
}

std::optional<InputEvent> GnomeEvents::createKeyboardEvent(const EventSource&, std::uint16_t virtualKey,
                                                           bool keyDown) {
  return linuxKeyboardEvent(virtualKey, keyDown);
}

std::optional<InputEvent> GnomeEvents::createScrollWheelEvent(const EventSource&, std::int32_t verticalWheel,
                                                              std::int32_t horizontalWheel) {
  return linuxScrollWheelEvent(verticalWheel, horizontalWheel);
}

void GnomeEvents::post(const InputEvent& event) {
  std::lock_guard lock(mutex_);
  if (event.type == EventType::keyDown || event.type == EventType::keyUp) {
    if (!event.unicodeString.empty()) return typeUnicode(event);
    const std::uint32_t keysym = keysymOfVirtualKey(event.keyCode).value_or(0);
    // A key code without a keysym is dropped silently.
    if (keysym == 0) return;
    return withModifiers(event.flags, keysym, [&] { setKey(keysym, event.keyDown); });
  }
  if (event.type == EventType::scrollWheel) {
    return withModifiers(event.flags, 0, [&] { scrollWheel(event.verticalWheel, event.horizontalWheel); });
  }
  withModifiers(event.flags, 0, [&] {
    // The pointer goes first, so that a press or release lands at the event's location; a type
    // without a button ends with the move.
    movePointer(event.location);
    if (auto button = linuxButtonOf(event.type)) setButton(button->first, button->second);
  });
}

// The text goes with the key-down event; its key-up has nothing to add.
void GnomeEvents::typeUnicode(const InputEvent& event) {
  if (!event.keyDown) return;
  std::u16string units;
  if (pendingHighSurrogate_ != 0) units.push_back(std::exchange(pendingHighSurrogate_, 0));
  units += event.unicodeString;
  // Text cut into events can split a surrogate pair: D83D at the end of one waits here and is
  // typed with the DE00 that opens the next. `post` passes no empty string, so `back()` has a unit
  // to read.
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

// NOTE: a poll asks for several event types at once; one answer of the
// shell serves them all.
double GnomeEvents::secondsSinceLastEventType(EventType type) {
  constexpr auto answerKept = std::chrono::milliseconds(50);
  constexpr double never = 1e9;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(agesMutex_);
  if (!lastAges_ || now - lastAsked_ > answerKept) {
    try {
      lastAges_ = userInputAges();
    } catch (const PlatformError&) {
      // A failed query is cached like an answer, so the shell is not asked again until the 50 ms
      // are over.
      lastAges_ = UserInputAges{};
    }
    lastAsked_ = now;
  }
  const double askedAgo = std::chrono::duration<double>(now - lastAsked_).count();
  const std::optional<double> age = type == EventType::keyDown ? lastAges_->sinceKey : lastAges_->sincePress;
  // The cached age grows with the time since the question: 2 s, read again 30 ms later, gives 2.03
  // s.
  return age ? *age + askedAgo : never;
}

void GnomeEvents::releaseBeforeExit() {
  try {
    releaseAll();
  } catch (const PlatformError&) {
  }
}

}  // namespace tavrin::gnome

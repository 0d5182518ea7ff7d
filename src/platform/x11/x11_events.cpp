#include "platform/x11/x11_events.h"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <thread>
#include <utility>
#include <vector>

#include "platform/platform_error.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_fake_input.h"
#include "platform/linux/linux_input_events.h"
#include "platform/linux/linux_key_symbols.h"
#include "platform/x11/x11_screen.h"
#include "platform/x11/x11_wait.h"

namespace tavrin::x11 {

namespace {

// Typing that stopped this long ago is taken as done: its keys are given
// back once the apps have read them, and until then kept for the next text.
constexpr auto idleBeforeRestore = std::chrono::milliseconds(200);
// While idle, each try to see the apps read holds the lock this long at most,
// so that a request is never held up for longer by an app that is stopped;
// the tries come this far apart.
constexpr auto idleReadTry = std::chrono::milliseconds(100);
constexpr auto idleReadRetry = std::chrono::milliseconds(400);
// How often the server is asked whether it has carried out a click's release.
constexpr auto releaseCheckEvery = std::chrono::milliseconds(5);
constexpr const char* clickHeldBackMessage = "The click before the keys did not reach the app in time.";
// At exit, how long a request still typing may hold the keys: past it the
// text was cut short anyway, and the process must end.
constexpr auto exitWaitForTyping = std::chrono::milliseconds(300);

// The presses and releases of the modifier keys an event's flags name; a key
// that is the event's own key is left to the event.
struct HeldModifiers {
  std::vector<FakeInput> pressed;
  std::vector<FakeInput> released;
  bool shift = false;
};

HeldModifiers heldModifiers(EventFlags flags, const Keymap* keymap, unsigned ownKeycode = 0) {
  HeldModifiers held;
  if (keymap == nullptr) return held;
  for (const auto& [flag, keysym] : modifierKeysyms) {
    if ((flags & flag) == 0) continue;
    std::optional<KeyStroke> stroke = keymap->strokeFor(keysym);
    if (!stroke || stroke->keycode == ownKeycode) continue;
    held.pressed.push_back({FakeInput::Kind::key, stroke->keycode, true});
    held.released.insert(held.released.begin(), {FakeInput::Kind::key, stroke->keycode, false});
    held.shift = held.shift || flag == shiftFlag;
  }
  return held;
}

void sendHeld(const HeldModifiers& held, const std::vector<FakeInput>& body) {
  if (body.empty()) return;
  std::vector<FakeInput> sequence = held.pressed;
  sequence.insert(sequence.end(), body.begin(), body.end());
  sequence.insert(sequence.end(), held.released.begin(), held.released.end());
  sendFakeInputs(sequence);
}

// The bit of a core event's state for `button`; none for the buttons past 5.
unsigned buttonMask(unsigned button) { return button >= 1 && button <= 5 ? unsigned(Button1Mask) << (button - 1) : 0; }

bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
char32_t codePoint(char16_t high, char16_t low) { return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (low - 0xDC00); }

void pressAndRelease(std::vector<FakeInput>& body, unsigned button) {
  body.push_back({FakeInput::Kind::button, button, true});
  body.push_back({FakeInput::Kind::button, button, false});
}

}  // namespace

X11Events::X11Events() : restorer_([this] { restoreWhenIdle(); }) {}

X11Events::~X11Events() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  idle_.notify_all();
  restorer_.join();
  restoreKeymap();
}

EventSource X11Events::createEventSource() { return nullptr; }

std::optional<InputEvent> X11Events::createMouseEvent(const EventSource&, EventType type, Point location,
                                                      MouseButton button) {
  return linuxMouseEvent(type, location, button);
}

std::optional<InputEvent> X11Events::createKeyboardEvent(const EventSource&, std::uint16_t virtualKey, bool keyDown) {
  return linuxKeyboardEvent(virtualKey, keyDown);
}

std::optional<InputEvent> X11Events::createScrollWheelEvent(const EventSource&, std::int32_t verticalWheel,
                                                            std::int32_t horizontalWheel) {
  return linuxScrollWheelEvent(verticalWheel, horizontalWheel);
}

void X11Events::post(const InputEvent& event) {
  // Input that cannot reach the server must not be reported as done.
  requireDisplay();
  std::lock_guard lock(mutex_);
  if (event.type == EventType::keyDown || event.type == EventType::keyUp) {
    if (!event.unicodeString.empty()) typeUnicode(event);
    else postKeyboard(event);
    return;
  }
  std::vector<FakeInput> body;
  switch (event.type) {
    case EventType::scrollWheel:
      // A positive amount scrolls up, or left.
      if (event.verticalWheel != 0) pressAndRelease(body, event.verticalWheel > 0 ? 4 : 5);
      if (event.horizontalWheel != 0) pressAndRelease(body, event.horizontalWheel > 0 ? 6 : 7);
      break;
    default: {
      const RootPixel pixel = rootPixelOf(event.location);
      FakeInput motion{FakeInput::Kind::motion};
      motion.x = pixel.x;
      motion.y = pixel.y;
      body.push_back(motion);
      if (auto button = linuxButtonOf(event.type)) body.push_back({FakeInput::Kind::button, button->first, button->second});
      break;
    }
  }
  for (const FakeInput& input : body) {
    if (input.kind == FakeInput::Kind::button && !input.press) releasedButtons_ |= buttonMask(input.detail);
  }
  sendHeld(heldModifiers(event.flags, event.flags != 0 ? typer_.keymap() : nullptr), body);
}

// NOTE: the window manager grabs presses on client windows to focus them,
// and from such a press on the server holds every pointer event back until
// the manager has handled it; keys are not held. A manager busy reloading the
// keyboard map handled a click only after keys typed after it had reached the
// app, which then put the caret where the pointer was, midway through the
// text. So keys go out only once the server has carried out the releases
// sent before them, the presses having reached the app by then.
void X11Events::awaitReleasedButtons() {
  if (releasedButtons_ == 0) return;
  const unsigned released = std::exchange(releasedButtons_, 0);
  Display* display = connection();
  if (display == nullptr) return;
  XFlush(display);
  const auto root = static_cast<xcb_window_t>(DefaultRootWindow(display));
  const auto deadline = Clock::now() + waitLimit;
  while (true) {
    auto pointer = reply(xcb_query_pointer(xcbConnection(), root), xcb_query_pointer_reply);
    if (!pointer || (pointer->mask & released) == 0) return;
    if (Clock::now() >= deadline) throw PlatformError(clickHeldBackMessage);
    std::this_thread::sleep_for(releaseCheckEvery);
  }
}

// A key whose symbol no key of the layout in use types with Shift or without
// ("a" while a Cyrillic group is in effect, "[" on a German keyboard) is
// typed as its character instead, on a spare key: pressing the key a US
// keyboard has there would type another character.
void X11Events::postKeyboard(const InputEvent& event) {
  awaitReleasedButtons();
  const Keymap* keymap = typer_.keymap();
  std::optional<KeySym> keysym = keysymOfVirtualKey(event.keyCode);
  if (!keymap || !keysym) return;
  std::optional<KeyStroke> stroke = keymap->strokeFor(*keysym);
  if (!stroke) {
    if (const std::uint32_t character = xkb_keysym_to_utf32(std::uint32_t(*keysym)); character != 0) {
      InputEvent typed = event;
      typed.unicodeString.assign(1, char16_t(character));
      typeUnicode(typed);
    }
    return;
  }
  const HeldModifiers held = heldModifiers(event.flags, keymap, stroke->keycode);
  std::optional<KeyStroke> shift = stroke->shift && !held.shift ? keymap->strokeFor(XK_Shift_L) : std::nullopt;
  std::vector<FakeInput> body;
  if (shift) body.push_back({FakeInput::Kind::key, shift->keycode, true});
  body.push_back({FakeInput::Kind::key, stroke->keycode, event.keyDown});
  if (shift) body.push_back({FakeInput::Kind::key, shift->keycode, false});
  sendHeld(held, body);
}

// The string is typed with the key-down event; its key-up only marks when
// typing may have stopped. The keys stay bound past the end of the text: the
// next text reuses them, and an app still busy reads them as bound.
void X11Events::typeUnicode(const InputEvent& event) {
  const std::u16string& units = event.unicodeString;
  if (!event.keyDown) {
    restoreAt_ = Clock::now() + idleBeforeRestore;
    idle_.notify_all();
    return;
  }
  restoreAt_.reset();
  awaitReleasedButtons();
  std::u32string text;
  const char16_t carried = std::exchange(pendingHighSurrogate_, 0);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (isHighSurrogate(unit)) {
      if (i + 1 == units.size()) pendingHighSurrogate_ = unit;
      else if (isLowSurrogate(units[i + 1])) text.push_back(codePoint(unit, units[++i]));
    } else if (isLowSurrogate(unit)) {
      if (i == 0 && carried != 0) text.push_back(codePoint(carried, unit));
    } else {
      text.push_back(unit);
    }
  }
  const Keymap* keymap = typer_.keymap();
  const HeldModifiers held = heldModifiers(event.flags, keymap);
  typer_.type(text, held.pressed, held.released, held.shift);
}

// A server that is gone took its keyboard map with it, and Xlib must not be
// asked anything more on a connection whose loss XCB saw first. One that
// does not answer keeps the bound keys until the next text is done.
void X11Events::restoreUnlessLost() {
  if (displayLost()) return;
  try {
    typer_.restore();
  } catch (const PlatformError&) {
  }
}

void X11Events::restoreKeymap() {
  std::lock_guard lock(mutex_);
  restoreAt_.reset();
  restoreUnlessLost();
}

void X11Events::restoreKeymapBeforeExit() {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(exitWaitForTyping)) {
    // Keys being given back when typing went idle are waited for: cut short
    // by the exit, they would stay bound. That ends within the apps' ping
    // deadline; a request still typing is not waited for.
    if (!restoringWhenIdle_) return;
    lock.lock();
  }
  restoreAt_.reset();
  if (displayLost()) return;
  // Nothing after us would give the keys back: when the wait for the apps
  // fails (a busy server), they are given back without it. The server must
  // have taken the change before the process ends.
  try {
    try {
      typer_.restore();
    } catch (const PlatformError&) {
      typer_.giveKeysBack();
    }
    roundTrip();
  } catch (const PlatformError&) {
  }
}

void X11Events::restoreWhenIdle() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!restoreAt_) {
      idle_.wait(lock);
    } else if (Clock::now() >= *restoreAt_) {
      restoreAt_.reset();
      if (displayLost()) continue;
      restoringWhenIdle_ = true;
      try {
        typer_.restore(idleReadTry);
      } catch (const PlatformError&) {
        // Not read yet, or a server that did not answer: the keys stay bound
        // for as long as that lasts.
        restoreAt_ = Clock::now() + idleReadRetry;
      }
      restoringWhenIdle_ = false;
    } else {
      idle_.wait_until(lock, *restoreAt_);
    }
  }
}

}  // namespace tavrin::x11

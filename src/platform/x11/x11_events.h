// Synthetic mouse and keyboard input on X11, through XTest: every posted
// event is sent as one sequence of fake inputs, the presses of its modifier
// keys, the event, and their releases. See docs/linux-desktop.md for how each
// event is mapped.
//
// Threading: events are made and posted on the request queue; a thread of
// its own gives spare keys back once typing has stopped for a while.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/events.h"
#include "platform/x11/x11_input_tap.h"
#include "platform/x11/x11_text_typing.h"

namespace tavrin::x11 {

class X11Events final : public EventServices {
 public:
  X11Events();
  ~X11Events() override;
  X11Events(const X11Events&) = delete;
  X11Events& operator=(const X11Events&) = delete;

  EventSource createEventSource() override;
  std::optional<InputEvent> createMouseEvent(const EventSource& source, EventType type, Point location,
                                             MouseButton button) override;
  std::optional<InputEvent> createKeyboardEvent(const EventSource& source, std::uint16_t virtualKey,
                                                bool keyDown) override;
  std::optional<InputEvent> createScrollWheelEvent(const EventSource& source, std::int32_t verticalWheel,
                                                   std::int32_t horizontalWheel) override;
  void post(const InputEvent& event) override;

  // Gives back every spare key bound for typing, once the apps have read
  // what was typed with them.
  void restoreKeymap();
  // As restoreKeymap, unless a request is still typing after a short wait:
  // the process is ending and must not hang on it.
  void restoreKeymapBeforeExit();

  // Watching input is the tap's.
  EventTap createListenOnlyTap(std::uint64_t mask, TapCallback callback) override {
    return tap_.createListenOnlyTap(mask, callback);
  }
  void addTapToMainRunLoop(const EventTap& tap) override { tap_.addTapToMainRunLoop(tap); }
  void enableTap(const EventTap& tap) override { tap_.enableTap(tap); }
  double secondsSinceLastEventType(EventType type) override { return tap_.secondsSinceLastEventType(type); }

 private:
  using Clock = std::chrono::steady_clock;

  void awaitReleasedButtons();
  void postKeyboard(const InputEvent& event);
  void typeUnicode(const InputEvent& event);
  void restoreWhenIdle();
  void restoreUnlessLost();

  std::timed_mutex mutex_;
  TextTyper typer_;
  // A high surrogate that ended the last string, joined to the next one's
  // first unit: strings are cut by length alone.
  char16_t pendingHighSurrogate_ = 0;
  // The core state bits of the buttons released since keys were last sent:
  // the server may still hold those releases back.
  unsigned releasedButtons_ = 0;
  std::optional<Clock::time_point> restoreAt_;
  std::atomic<bool> restoringWhenIdle_ = false;  // the restorer holds the lock to give keys back
  bool stopping_ = false;
  std::condition_variable_any idle_;
  std::thread restorer_;
  X11InputTap tap_;
};

}  // namespace tavrin::x11

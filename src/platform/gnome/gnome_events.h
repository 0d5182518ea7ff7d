// Synthetic input on a GNOME desktop, made by the shell on virtual devices
// of its own seat: no sharing indicator, no consent dialog, and what a
// helper that ends without letting go still holds is let go of by the shell
// when our bus connection closes.
//
// Keys are sent as keysyms, which the shell finds on the keymap in use;
// text goes through the input method when the focused field takes it that
// way (every character exact, whatever the keymap), else as keys.
//
// No tap sees the user's events here: the watcher polls how long ago the
// shell last saw the user's keys and presses (see `userInputAges`).
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/events.h"
#include "platform/gnome/gnome_shell.h"

namespace tavrin::gnome {

class GnomeEvents final : public EventServices {
 public:
  EventSource createEventSource() override;
  std::optional<InputEvent> createMouseEvent(const EventSource& source, EventType type, Point location,
                                             MouseButton button) override;
  std::optional<InputEvent> createKeyboardEvent(const EventSource& source, std::uint16_t virtualKey,
                                                bool keyDown) override;
  std::optional<InputEvent> createScrollWheelEvent(const EventSource& source, std::int32_t verticalWheel,
                                                   std::int32_t horizontalWheel) override;
  void post(const InputEvent& event) override;

  EventTap createListenOnlyTap(std::uint64_t mask, TapCallback callback) override;
  void addTapToMainRunLoop(const EventTap& tap) override;
  void enableTap(const EventTap& tap) override;
  double secondsSinceLastEventType(EventType type) override;

  // Lets go of every key and button we hold; called before the process ends.
  void releaseBeforeExit();

 private:
  void typeUnicode(const InputEvent& event);

  std::mutex mutex_;
  char16_t pendingHighSurrogate_ = 0;  // the first half of a character cut between two events
  // Apart from posting's, which may wait on the shell while the watcher asks.
  std::mutex agesMutex_;
  std::optional<UserInputAges> lastAges_;
  std::chrono::steady_clock::time_point lastAsked_;
};

}  // namespace tavrin::gnome

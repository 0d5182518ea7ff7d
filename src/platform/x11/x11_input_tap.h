// The listen-only tap on X11: key and button presses of every device, read as
// XInput2 raw events on a connection of the tap's own, whose descriptor the
// main run loop watches, so that the callback runs on the main thread. Each
// press carries the injected marker when it is one of ours (see
// x11_own_input_marks.h). The time since the last input comes from the
// screen-saver extension's idle time.
//
// Threading: the tap calls on the main thread only; secondsSinceLastEventType
// on any thread.
#pragma once

#include <cstdint>

#include "platform/events.h"

namespace tavrin::x11 {

class X11InputTap {
 public:
  // Null when the server lacks XInput 2 or no second connection can be opened.
  EventTap createListenOnlyTap(std::uint64_t mask, TapCallback callback);
  void addTapToMainRunLoop(const EventTap& tap);
  void enableTap(const EventTap& tap);
  // X keeps one idle time for all input, so every type gets the same answer;
  // a very long time when the server cannot tell.
  double secondsSinceLastEventType(EventType type);
};

}  // namespace tavrin::x11

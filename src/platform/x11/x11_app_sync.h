// Waiting until an app has read the input sent to it so far, so that a key
// bound for a while can be bound again, or given back, without the app
// reading its earlier presses with the newer map.
//
// NOTE: toolkits look a key's keysym up when they read its event, in the map
// the server holds at that moment (they fetch it again after each change).
// A `_NET_WM_PING` sent after the keys reaches the app after them; its answer
// tells that the app has read them. Apps that do not answer pings get a
// bounded pause instead.
//
// Threading: any thread; callers serialise.
#pragma once

#include <X11/Xlib.h>

#include <span>

namespace tavrin::x11 {

struct InputTarget {
  Window window = None;       // where the keyboard focus was; None when nowhere
  bool answersPings = false;  // the client lists _NET_WM_PING in WM_PROTOCOLS
  bool operator==(const InputTarget&) const = default;
};

// The client window that holds the keyboard focus now.
InputTarget focusedTarget();

// Returns once every target has read what was sent before the call: a ping
// round trip for those that answer pings (at most a second each, all at
// once), a pause of 100 ms for the others. False when a ping went unanswered.
bool waitUntilRead(std::span<const InputTarget> targets);

}  // namespace tavrin::x11

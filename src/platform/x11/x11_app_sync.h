// Waiting until an app has read the input sent to it so far, so that a key
// bound for a while can be bound again, or given back, without the app
// reading its earlier presses with the newer map.
//
// NOTE: toolkits look a key's keysym up when they read its event, in the map
// the server holds at that moment (they fetch it again after each change).
// A `_NET_WM_PING` sent after the keys reaches the app after them; its answer
// tells that the app has read them. GTK sends the answer to the root window
// for substructure listeners, Qt for structure listeners (both also for the
// window manager's redirect): both are listened for. Apps that do not answer
// pings get a bounded pause instead, the one case where reading is assumed.
//
// Threading: any thread; callers serialise.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <span>

namespace tavrin::x11 {

inline constexpr const char* notReadMessage = "The app did not read the typed text in time.";

struct InputTarget {
  Window window = None;       // where the keyboard focus was; None when nowhere
  bool answersPings = false;  // the client lists _NET_WM_PING in WM_PROTOCOLS
  bool operator==(const InputTarget&) const = default;
};

// The client window that holds the keyboard focus now.
InputTarget focusedTarget();

// Whether every target has read what was sent before the call, waiting for
// it at most `limit`: a ping round trip for those that answer pings (all at
// once), a pause of 500 ms for the others. A target whose window is gone
// reads nothing more and counts as done. False when a ping went unanswered.
bool waitUntilRead(std::span<const InputTarget> targets, std::chrono::milliseconds limit);

}  // namespace tavrin::x11

// The marks around every sequence of our own XTest input: a property of a
// window of the watcher's, set before the sequence and deleted after it, with
// the server grabbed across so that no other client's input falls between.
// The watcher receives both property changes, in order with the input, on its
// own connection.
//
// Threading: sendMarked may be called on any thread; the rest on the main
// thread, where the watcher runs.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <span>
#include <vector>

#include "platform/x11/x11_fake_input.h"
#include "platform/x11/x11_own_input.h"

namespace tavrin::x11 {

// The property set and deleted on the marked window.
inline constexpr char ownInputMarkProperty[] = "_TAVRIN_OWN_INPUT";

// From now on, every sequence sent is marked on `window`, which the watcher
// must already be watching for property changes. Until then nothing is marked.
void startMarkingOwnInput(Window window);

// The presses of the oldest marked sequence whose begin mark has not been
// taken yet; for the watcher when it receives a begin mark.
std::vector<Press> takeMarkedPresses();

// Calls `send`, which makes the XTest requests for `inputs` on `display`,
// between the marks when marking has started, and flushes.
void sendMarked(Display* display, std::span<const FakeInput> inputs, const std::function<void()>& send);

}  // namespace tavrin::x11

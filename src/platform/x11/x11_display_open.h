// Opening a connection to the X server with a deadline.
//
// XOpenDisplay reads the server's greeting and then asks it a few questions
// before it returns, each wait without a deadline, and Xlib has no way to
// give it one: a server that takes the connection and never answers (one
// that is stopped, or a socket that is no X server) would hold the caller for
// ever. Connecting the socket ourselves would not help, as the kernel takes
// the connection for a stopped server and the wait is for the greeting. So
// the open runs on a thread of its own, and the caller stops waiting at the
// deadline.
//
// A thread given up on stays in its read until the server answers or the
// process ends (which does not wait for it); it holds no lock of ours. When
// the server answers late, the thread closes what it opened, as its caller
// has moved on. While such a thread is still waiting, a further open fails at
// once rather than leave another thread behind.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>

namespace tavrin::x11 {

// What `open` returned (it opens a display, and may ask the server more on
// it): null when the server refused the connection. Throws
// PlatformError(notAnsweringMessage) when `open` has not returned within
// `limit`, or when an open given up on before is still waiting. Any thread.
Display* openWithin(std::function<Display*()> open, std::chrono::steady_clock::duration limit);

}  // namespace tavrin::x11

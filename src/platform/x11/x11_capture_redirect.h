// Off-screen storage for every top-level window, so that a window's own
// pixels can be read while other windows cover it.
//
// The root's subwindows are redirected automatically once and stay so for the
// life of the process: the server keeps a pixmap per top-level window and
// paints the screen from them itself, so the screen looks the same with or
// without a compositing manager. A window that existed before the redirect
// holds in its pixmap what the screen showed at that moment, covered parts
// included, until its app paints it again; `askRepaintIfStale` makes it do so.
#pragma once

#include <X11/Xlib.h>

namespace tavrin::x11 {

// Whether the server can keep and name windows' pixmaps (Composite 0.2 or
// later).
bool compositeAvailable();

// Redirects the root's subwindows, once; later calls do nothing.
void redirectTopLevelWindows();

// Asks the app of `topLevel` and of every window inside it to paint them
// again when `topLevel` was on the screen before the redirect and has not been
// asked yet. True when it asked.
bool askRepaintIfStale(Window topLevel);

}  // namespace tavrin::x11

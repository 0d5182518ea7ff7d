// Off-screen storage for every top-level window, so that a window's own
// pixels can be read while other windows cover it.
//
// The root's subwindows are redirected automatically once and stay so for the
// life of the process: the server keeps a pixmap per top-level window and
// paints the screen from them itself, so the screen looks the same with or
// without a compositing manager. A window that existed before the redirect
// holds in its pixmap what the screen showed at that moment, covered parts
// included, until its app paints it again; `repaintStale` makes it do so.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <span>

namespace tavrin::x11 {

// Whether the server can keep and name windows' pixmaps (Composite 0.2 or
// later).
bool compositeAvailable();

// Redirects the root's subwindows, once; later calls do nothing.
void redirectTopLevelWindows();

// A window about to be read: its top-level, and the part of the root it is
// read from.
struct ReadArea {
  Window topLevel = None;
  long x = 0, y = 0, width = 0, height = 0;
};

// Asks the apps of the top-levels among `areas` that were on the screen
// before the redirect, and have not been asked yet, to paint them (and every
// window inside them) again, then waits until each has drawn into its area,
// for at most `allowance`. Returns at once when there is none.
void repaintStale(std::span<const ReadArea> areas, std::chrono::milliseconds allowance);

}  // namespace tavrin::x11

// Where a toolkit's accessible extents lie on the desktop. Toolkits give
// extents in units of their own: GTK 3 at GDK_SCALE=2 and Qt with
// QT_SCALE_FACTOR in unscaled units, GTK 4 relative to its window. Each
// accessible window is matched with the client window it stands for, and
// that match gives the scale and origin by which its controls' extents
// become the global space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace tavrin::atspi {

// An application window as the window system knows it, in the global space.
struct ClientFrame {
  std::uint64_t window = 0;
  Rect frame;
  std::string title;
  // The window's whole surface, its client-side shadow included, where the
  // window system tells it apart from the frame (Wayland).
  std::optional<Rect> surface;
};

// global = origin + extents * scale.
struct ExtentsMapping {
  Point origin;
  double scale = 1;
};

Rect mapped(const Rect& extents, const ExtentsMapping& mapping);

// How a toolkit's extents relate to the desktop.
enum class ExtentsSpace {
  screen,  // the root window's space, in the toolkit's units
  window,  // the top-level window's own, in the toolkit's units (GTK 4, and every toolkit on Wayland)
};

// The client window an accessible window stands for, and the mapping of
// the extents of everything inside it.
struct WindowPlacement {
  ClientFrame client;
  ExtentsMapping mapping;
};

// The accessible window with extents `extents` (in `space`) and title
// `title` among `clients`; `screenOrigin` is where the global space's origin
// lies in the root window's space. None when no client fits.
std::optional<WindowPlacement> placeWindow(const Rect& extents, const std::string& title, ExtentsSpace space,
                                           const std::vector<ClientFrame>& clients, Point screenOrigin);

// The mapping of what lies inside a document with extents `document` in a
// window at `windowFrame` whose extents take `windowMapping`: the window's,
// or the same without its scale where only that puts the document inside
// the window. Chromium scaled by its own factor gives its pages in the
// desktop's pixels and everything else in its own units.
ExtentsMapping documentMapping(const Rect& document, const ExtentsMapping& windowMapping, const Rect& windowFrame);

// How far, in the toolkit's units, what lies in a root pane with extents
// `pane` inside a parent with extents `parent` is to be moved: LibreOffice's
// GTK 3 front end gives a document window's root pane, and everything in it,
// its client's origin though the pane fills the panel below the menu bar.
// A pane of its parent's size is where its parent is.
Point rootPaneShift(const Rect& pane, const Rect& parent);

}  // namespace tavrin::atspi

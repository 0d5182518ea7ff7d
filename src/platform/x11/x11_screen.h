// Displays and the window list of an X11 desktop, in the global space of the
// core: screen points with the origin at the top left of the primary monitor.
//
// Monitors come from RandR; the primary is the one RandR marks, else the one
// that holds the root's origin, else the first. Windows are the window
// manager's clients (front to back, from _NET_CLIENT_LIST_STACKING) after the
// root's override-redirect windows (menus, lists, tooltips), which lie above
// them. See docs/linux-desktop.md for how each field is read.
#pragma once

#include "platform/displays.h"
#include "platform/screen_capture.h"
#include "platform/window_server.h"

namespace tavrin::x11 {

// The layer of menu-bar-like windows (docks), as the core compares it.
inline constexpr std::int64_t mainMenuLevel = 24;

// Where the global space's origin lies in root coordinates: the primary
// monitor's top left corner.
Point globalOriginInRoot();

// Every monitor with its bounds in the global space.
std::vector<ShareableDisplay> monitorsInGlobalSpace();

class X11Screen final : public Displays, public WindowServer {
 public:
  std::optional<std::vector<DisplayId>> displaysWithPoint(Point point, std::uint32_t maxDisplays) override;
  DisplayId mainDisplay() override;
  Rect displayBounds(DisplayId display) override;

  std::optional<Json> onScreenWindowDescriptions() override;
  std::int64_t mainMenuWindowLevel() override { return mainMenuLevel; }
};

}  // namespace tavrin::x11

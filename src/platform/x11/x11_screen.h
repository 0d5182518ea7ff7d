// Displays and the window list of an X11 desktop, in the global space of the
// core: screen points with the origin at the top left of the primary monitor.
//
// Monitors come from RandR; the primary is the one RandR marks, else the one
// that holds the root's origin, else the first. Windows are the window
// manager's clients (front to back, from _NET_CLIENT_LIST_STACKING) after the
// root's override-redirect windows (menus, lists, tooltips), which lie above
// them. See docs/linux-desktop.md for how each field is read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays.h"
#include "platform/screen_capture.h"
#include "platform/window_server.h"

namespace tavrin::x11 {

// The layer of menu-bar-like windows (docks), as the core compares it.
inline constexpr std::int64_t mainMenuLevel = 24;

// While one lives, its thread reads the monitors once and answers every
// later question about them from that reading: for a task whose readings
// belong together (one capture). Nested ones share the outermost's reading.
class MonitorsHeld {
 public:
  MonitorsHeld();
  // Starts from the reading of the request being handled, when it made one,
  // so that the capture task of that request asks the server no more.
  enum FromRequest { thisRequests };
  explicit MonitorsHeld(FromRequest);
  MonitorsHeld(const MonitorsHeld&) = delete;
  MonitorsHeld& operator=(const MonitorsHeld&) = delete;
  ~MonitorsHeld();

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// Where the global space's origin lies in root coordinates: the primary
// monitor's top left corner.
Point globalOriginInRoot();

// Every monitor with its bounds in the global space.
std::vector<ShareableDisplay> monitorsInGlobalSpace();

struct RootPixel {
  int x = 0;
  int y = 0;
};
// The pixel of the root window nearest to a point of the global space.
// NOTE: XTest takes 16-bit coordinates, so a value beyond them would wrap
// around to a point far from the one asked for.
RootPixel rootPixelOf(Point global);

// One shown window of the list, as the server described it.
struct ListedWindow {
  std::uint32_t number = 0;  // the window id
  Rect frame;                // in the global space, without a toolkit's shadow
  std::int64_t layer = 0;
  std::optional<std::int32_t> ownerPid;
  std::optional<std::string> name;
  std::optional<double> alpha;  // 0 to 1
};
// Front to back, popups first.
using WindowList = std::vector<ListedWindow>;

// The list read now, and kept for the rest of the request; absent without a
// display.
std::optional<WindowList> currentWindowList();

// The window list is kept from its last reading within a request, for the
// capture task of that request to take instead of asking the server again:
// the picture is then taken of the windows the rectangle was made from. The
// monitors are read at most once per request on its thread.
// Called where each request starts, on its thread: forgets the last
// request's readings.
void startRequestReadings();
// The list as last read within this request, else read now.
std::optional<WindowList> windowListOfThisRequest();

class X11Screen final : public Displays, public WindowServer {
 public:
  std::optional<std::vector<DisplayId>> activeDisplays(std::uint32_t maxDisplays) override;
  std::optional<std::vector<DisplayId>> displaysWithPoint(Point point, std::uint32_t maxDisplays) override;
  DisplayId mainDisplay() override;
  Rect displayBounds(DisplayId display) override;

  std::optional<Json> onScreenWindowDescriptions() override;
  std::int64_t mainMenuWindowLevel() override { return mainMenuLevel; }

};

}  // namespace tavrin::x11

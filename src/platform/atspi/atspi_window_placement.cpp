// Matching accessible windows with client windows, and the scale and origin
// that follow from the match.
#include "platform/atspi/atspi_window_placement.h"

#include <algorithm>
#include <cmath>

namespace tavrin::atspi {

namespace {

// How far a toolkit's rounding may put a window's extents off the client's,
// in the toolkit's units.
constexpr double slack = 2;

// The toolkit's scale that makes `extents` wide `clientWidth` pixels.
// Toolkits scale by whole numbers (GTK) or by factors like 1.25 or 1.5 (Qt);
// a window's extents with the window manager's frame are a little wider than
// its client, so the ratio is taken to the nearest quarter, and never below 1.
double scaleBetween(double clientWidth, double extentsWidth) {
  if (!(extentsWidth > 0) || !(clientWidth > 0)) return 1;
  return std::max(1.0, std::round(clientWidth / extentsWidth * 4) / 4);
}

double area(const Rect& r) { return r.width * r.height; }

// NOTE: toolkits that give screen extents give a window's with the window
// manager's frame (title bar, borders); the client lies inside them.
std::optional<WindowPlacement> placeOnScreen(const Rect& extents, const std::vector<ClientFrame>& clients,
                                             Point screenOrigin) {
  std::optional<WindowPlacement> best;
  for (const ClientFrame& client : clients) {
    const ExtentsMapping mapping{{-screenOrigin.x, -screenOrigin.y}, scaleBetween(client.frame.width, extents.width)};
    const Rect outer = mapped(extents, mapping);
    const double room = slack * mapping.scale;
    const Rect& r = client.frame;
    const bool inside = r.x >= outer.x - room && r.y >= outer.y - room &&
                        r.x + r.width <= outer.x + outer.width + room && r.y + r.height <= outer.y + outer.height + room;
    if (inside && (!best || area(r) > area(best->client.frame))) best = WindowPlacement{client, mapping};
  }
  return best;
}

// Where extents of `extents`' size at (0, 0) lie centred in `around`, and
// how far in from its edges; none when they do not fit it.
struct Inset {
  ExtentsMapping mapping;
  double depth = 0;
};

std::optional<Inset> centredIn(const Rect& around, const Rect& extents) {
  const double scale = scaleBetween(around.width, extents.width);
  const double insetX = (around.width - extents.width * scale) / 2;
  const double insetY = (around.height - extents.height * scale) / 2;
  const double room = 8 * slack * scale;
  if (insetX < -slack * scale || insetY < -slack * scale || insetX > room || insetY > room) return std::nullopt;
  return Inset{{{around.x + insetX, around.y + insetY}, scale}, std::max(std::abs(insetX), std::abs(insetY))};
}

// NOTE: GTK 4 gives a window's extents as its widget's size at (0, 0), and
// everything inside relative to that widget, which lies centred in the
// client window (on X11 a client-side decorated window has an invisible
// border all round). On Wayland every toolkit gives extents so, GTK 3
// relative to its whole surface, shadow included, GTK 4 to the frame the
// user sees: of the two the one the extents fit most closely is theirs.
// The client of the same size is the window; of several, the one of the
// same title, else the frontmost.
std::optional<WindowPlacement> placeInWindow(const Rect& extents, const std::string& title,
                                             const std::vector<ClientFrame>& clients) {
  std::optional<WindowPlacement> best;
  bool bestTitled = false;
  for (const ClientFrame& client : clients) {
    std::optional<Inset> fit = centredIn(client.frame, extents);
    if (client.surface) {
      const std::optional<Inset> inSurface = centredIn(*client.surface, extents);
      if (inSurface && (!fit || inSurface->depth < fit->depth)) fit = inSurface;
    }
    if (!fit) continue;
    const bool titled = client.title == title;
    if (best && (bestTitled || !titled)) continue;
    best = WindowPlacement{client, fit->mapping};
    bestTitled = titled;
  }
  return best;
}

}  // namespace

Rect mapped(const Rect& extents, const ExtentsMapping& mapping) {
  return {mapping.origin.x + extents.x * mapping.scale, mapping.origin.y + extents.y * mapping.scale,
          extents.width * mapping.scale, extents.height * mapping.scale};
}

ExtentsMapping documentMapping(const Rect& document, const ExtentsMapping& windowMapping, const Rect& windowFrame) {
  const auto fits = [&](const ExtentsMapping& mapping) {
    const Rect r = mapped(document, mapping);
    return r.x >= windowFrame.x - slack && r.y >= windowFrame.y - slack &&
           r.x + r.width <= windowFrame.x + windowFrame.width + slack &&
           r.y + r.height <= windowFrame.y + windowFrame.height + slack;
  };
  const ExtentsMapping unscaled{windowMapping.origin, 1};
  if (windowMapping.scale == 1 || fits(windowMapping) || !fits(unscaled)) return windowMapping;
  return unscaled;
}

Point rootPaneShift(const Rect& pane, const Rect& parent) {
  const bool sameSize = std::abs(pane.width - parent.width) <= 1 && std::abs(pane.height - parent.height) <= 1;
  if (!sameSize) return {};
  return {parent.x - pane.x, parent.y - pane.y};
}

std::optional<WindowPlacement> placeWindow(const Rect& extents, const std::string& title, ExtentsSpace space,
                                           const std::vector<ClientFrame>& clients, Point screenOrigin) {
  if (space == ExtentsSpace::window) return placeInWindow(extents, title, clients);
  return placeOnScreen(extents, clients, screenOrigin);
}

}  // namespace tavrin::atspi

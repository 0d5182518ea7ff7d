#include "platform/x11/x11_screen.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/rect_json.h"
#include "platform/x11/x11_client.h"
#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

namespace {

struct Monitor {
  DisplayId id;
  Rect rootBounds;  // in root coordinates
  bool primary;
};

// Whether the server lists monitors (RandR 1.5).
bool serverListsMonitors() {
  static const bool lists = [] {
    xcb_connection_t* xcb = xcbConnection();
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(xcb, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return false;
    auto version = reply(xcb_randr_query_version(xcb, 1, 5), xcb_randr_query_version_reply);
    return version && (version->major_version > 1 || version->minor_version >= 5);
  }();
  return lists;
}

// The monitors read within this thread's `MonitorsHeld` scope, once read.
thread_local std::optional<std::vector<Monitor>>* heldMonitors = nullptr;

std::vector<Monitor> readMonitors() {
  std::vector<Monitor> found;
  Display* display = connection();
  if (display == nullptr) return found;
  if (serverListsMonitors()) {
    xcb_connection_t* xcb = xcbConnection();
    auto listed = reply(xcb_randr_get_monitors(xcb, static_cast<xcb_window_t>(DefaultRootWindow(display)), 1),
                        xcb_randr_get_monitors_reply);
    if (listed) {
      DisplayId id = 1;
      for (auto m = xcb_randr_get_monitors_monitors_iterator(listed.get()); m.rem > 0; xcb_randr_monitor_info_next(&m)) {
        found.push_back({id++, {double(m.data->x), double(m.data->y), double(m.data->width), double(m.data->height)},
                         m.data->primary != 0});
      }
    }
  }
  if (found.empty()) {
    Screen* screen = DefaultScreenOfDisplay(display);
    found.push_back({1, {0, 0, double(WidthOfScreen(screen)), double(HeightOfScreen(screen))}, true});
  }
  return found;
}

// The request's own reading, kept for its capture task on another thread.
std::mutex requestMonitorsMutex;
std::optional<std::vector<Monitor>> keptRequestMonitors;
// The held monitors of the request scope, on the request's thread.
thread_local std::optional<std::vector<Monitor>>* requestScopeMonitors = nullptr;

std::vector<Monitor> monitors() {
  if (heldMonitors == nullptr) return readMonitors();
  if (!*heldMonitors) {
    *heldMonitors = readMonitors();
    if (heldMonitors == requestScopeMonitors) {
      std::lock_guard lock(requestMonitorsMutex);
      keptRequestMonitors = *heldMonitors;
    }
  }
  return **heldMonitors;
}

const Monitor& primaryOf(const std::vector<Monitor>& all) {
  for (const Monitor& m : all) {
    if (m.primary) return m;
  }
  for (const Monitor& m : all) {
    if (contains(m.rootBounds, {0, 0})) return m;
  }
  return all.front();
}

// Ordinary windows are on layer 0, docks at the menu-bar level, windows kept
// above the others on 3, and popups (override-redirect) above everything.
std::int64_t layerOf(bool overrideRedirect, const Property& windowTypes, const Property& states) {
  if (overrideRedirect) return 101;
  if (preferredType(windowTypes) == atom("_NET_WM_WINDOW_TYPE_DOCK")) return mainMenuLevel;
  if (hasState(states, "_NET_WM_STATE_ABOVE")) return 3;
  return 0;
}

struct Candidate {
  Window window = None;
  bool overrideRedirect = false;  // a child of the root, kept only when override-redirect
};

std::vector<Window> childrenOf(const xcb_query_tree_reply_t* tree) {
  if (tree == nullptr) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree);
  return std::vector<Window>(children, children + xcb_query_tree_children_length(tree));
}

// Everything a description needs of some windows, asked all at once.
struct DescriptionsAsked {
  std::vector<Candidate> candidates;
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_geometry_cookie_t> geometry;
  std::vector<xcb_translate_coordinates_cookie_t> origin;
  PropertiesAsked properties;
  OwnersAsked owners;
};

enum { states, frameExtents, windowTypes, netWmName, wmName, opacity };

DescriptionsAsked askDescriptions(std::vector<Candidate> candidates) {
  xcb_connection_t* xcb = xcbConnection();
  const auto root = static_cast<xcb_window_t>(DefaultRootWindow(connection()));
  DescriptionsAsked asked;
  std::vector<Window> windows;
  for (const Candidate& candidate : candidates) {
    const auto window = static_cast<xcb_window_t>(candidate.window);
    windows.push_back(candidate.window);
    asked.attributes.push_back(xcb_get_window_attributes(xcb, window));
    asked.geometry.push_back(xcb_get_geometry(xcb, window));
    asked.origin.push_back(xcb_translate_coordinates(xcb, window, root, 0, 0));
  }
  asked.properties = askProperties(windows, {"_NET_WM_STATE", "_GTK_FRAME_EXTENTS", "_NET_WM_WINDOW_TYPE",
                                             "_NET_WM_NAME", "WM_NAME", "_NET_WM_WINDOW_OPACITY"});
  asked.owners = askOwnerPids(windows);
  asked.candidates = std::move(candidates);
  return asked;
}

// Whether a window with these attributes is shown: mapped, drawn, and for a
// child of the root, override-redirect.
bool shown(const xcb_get_window_attributes_reply_t* attributes, const Candidate& candidate) {
  if (attributes == nullptr || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) return false;
  if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  return !candidate.overrideRedirect || attributes->override_redirect;
}

// Appends the descriptions of the shown windows among those asked, without
// the iconified ones and those that went away meanwhile.
void describeInto(WindowList& list, const DescriptionsAsked& asked, Point globalOrigin) {
  const auto read = takeProperties(asked.properties);
  const auto pids = takeOwnerPids(asked.owners);
  for (std::size_t i = 0; i < asked.candidates.size(); ++i) {
    const Candidate& candidate = asked.candidates[i];
    auto attributes = reply(asked.attributes[i], xcb_get_window_attributes_reply);
    auto geometry = reply(asked.geometry[i], xcb_get_geometry_reply);
    auto origin = reply(asked.origin[i], xcb_translate_coordinates_reply);
    const std::vector<Property>& own = read[i];
    if (!shown(attributes.get(), candidate) || !geometry || !origin || !origin->same_screen) continue;
    if (hasState(own[states], "_NET_WM_STATE_HIDDEN")) continue;
    Rect frame{double(origin->dst_x) - globalOrigin.x, double(origin->dst_y) - globalOrigin.y, double(geometry->width),
               double(geometry->height)};
    // Client-side decorations: the shadow around a toolkit's window is not the window.
    if (auto extents = cardinals(own[frameExtents], XA_CARDINAL); extents && extents->size() == 4) {
      double left = double((*extents)[0]), right = double((*extents)[1]);
      double top = double((*extents)[2]), bottom = double((*extents)[3]);
      frame = {frame.x + left, frame.y + top, frame.width - left - right, frame.height - top - bottom};
    }

    ListedWindow made{.number = static_cast<std::uint32_t>(candidate.window),
                      .frame = frame,
                      .layer = layerOf(candidate.overrideRedirect, own[windowTypes], own[states]),
                      .ownerPid = pids[i],
                      .name = text(own[netWmName]),
                      .alpha = std::nullopt};
    if (!made.name) made.name = text(own[wmName]);
    if (auto alpha = cardinals(own[opacity], XA_CARDINAL); alpha && !alpha->empty()) {
      made.alpha = double(alpha->front()) / 4294967295.0;
    }
    list.push_back(std::move(made));
  }
}

// Whether a child of the root, of this geometry, shows any of its pixels on
// the root of this geometry.
bool onRoot(const xcb_get_geometry_reply_t* child, const xcb_get_geometry_reply_t* root) {
  if (child == nullptr || root == nullptr) return false;
  const long outside = 2L * child->border_width;
  return child->x + child->width + outside > 0 && child->y + child->height + outside > 0 && child->x < root->width &&
         child->y < root->height;
}

// The windows that may be listed, in the list's order: the root's
// override-redirect children, top first, then the clients from `stacking`
// (bottom to top) front to back. The clients are described in the same
// round trip as the root's children are sorted; only a popup shown on the
// screen (an open menu or tooltip; most children of the root are the window
// manager's frames, and toolkits keep a mapped one off the screen) costs one
// more.
WindowList descriptions(const std::vector<Window>& rootChildren, const std::vector<Window>& stacking,
                        Point globalOrigin) {
  xcb_connection_t* xcb = xcbConnection();
  const auto rootGeometryAsked = xcb_get_geometry(xcb, static_cast<xcb_window_t>(DefaultRootWindow(connection())));
  std::vector<xcb_get_window_attributes_cookie_t> childAttributes;
  std::vector<xcb_get_geometry_cookie_t> childGeometry;
  for (auto child = rootChildren.rbegin(); child != rootChildren.rend(); ++child) {
    childAttributes.push_back(xcb_get_window_attributes(xcb, static_cast<xcb_window_t>(*child)));
    childGeometry.push_back(xcb_get_geometry(xcb, static_cast<xcb_window_t>(*child)));
  }
  std::vector<Candidate> clients;
  for (auto client = stacking.rbegin(); client != stacking.rend(); ++client) clients.push_back({*client, false});
  const DescriptionsAsked clientsAsked = askDescriptions(std::move(clients));

  const auto rootGeometry = reply(rootGeometryAsked, xcb_get_geometry_reply);
  std::vector<Candidate> popups;
  for (std::size_t i = 0; i < childAttributes.size(); ++i) {
    const Candidate child{rootChildren[rootChildren.size() - 1 - i], true};
    auto attributes = reply(childAttributes[i], xcb_get_window_attributes_reply);
    auto geometry = reply(childGeometry[i], xcb_get_geometry_reply);
    if (shown(attributes.get(), child) && onRoot(geometry.get(), rootGeometry.get())) popups.push_back(child);
  }
  WindowList list;
  if (!popups.empty()) describeInto(list, askDescriptions(std::move(popups)), globalOrigin);
  describeInto(list, clientsAsked, globalOrigin);
  return list;
}

}  // namespace

struct MonitorsHeld::Held {
  std::optional<std::vector<Monitor>> monitors;
};

MonitorsHeld::MonitorsHeld() {
  if (heldMonitors != nullptr) return;  // an outer scope holds them
  held_ = std::make_unique<Held>();
  heldMonitors = &held_->monitors;
}

MonitorsHeld::MonitorsHeld(FromRequest) : MonitorsHeld() {
  if (!held_) return;
  std::lock_guard lock(requestMonitorsMutex);
  held_->monitors = keptRequestMonitors;
}

MonitorsHeld::~MonitorsHeld() {
  if (held_) heldMonitors = nullptr;
}

Point globalOriginInRoot() {
  std::vector<Monitor> all = monitors();
  if (all.empty()) return {};
  const Rect& primary = primaryOf(all).rootBounds;
  return {primary.x, primary.y};
}

std::vector<ShareableDisplay> monitorsInGlobalSpace() {
  std::vector<ShareableDisplay> found;
  if (connection() == nullptr) return found;
  std::vector<Monitor> all = monitors();
  const Rect& primary = primaryOf(all).rootBounds;
  for (const Monitor& m : all) {
    found.push_back({m.id, {m.rootBounds.x - primary.x, m.rootBounds.y - primary.y, m.rootBounds.width, m.rootBounds.height}});
  }
  return found;
}

RootPixel rootPixelOf(Point global) {
  Display* display = connection();
  if (display == nullptr) return {};
  const Point origin = globalOriginInRoot();
  Screen* screen = DefaultScreenOfDisplay(display);
  auto onRoot = [](double coordinate, int extent) {
    if (std::isnan(coordinate)) return 0;
    return int(std::lround(std::clamp(coordinate, 0.0, double(std::max(extent - 1, 0)))));
  };
  return {onRoot(global.x + origin.x, WidthOfScreen(screen)), onRoot(global.y + origin.y, HeightOfScreen(screen))};
}

std::optional<std::vector<DisplayId>> X11Screen::activeDisplays(std::uint32_t maxDisplays) {
  if (connection() == nullptr) return std::nullopt;
  std::vector<DisplayId> found;
  for (const Monitor& m : monitors()) {
    if (found.size() < maxDisplays) found.push_back(m.id);
  }
  return found;
}

std::optional<std::vector<DisplayId>> X11Screen::displaysWithPoint(Point point, std::uint32_t maxDisplays) {
  if (connection() == nullptr) return std::nullopt;
  std::vector<Monitor> all = monitors();
  const Rect& primary = primaryOf(all).rootBounds;
  std::vector<DisplayId> found;
  for (const Monitor& m : all) {
    if (found.size() < maxDisplays && contains(m.rootBounds, {point.x + primary.x, point.y + primary.y})) {
      found.push_back(m.id);
    }
  }
  return found;
}

DisplayId X11Screen::mainDisplay() {
  if (connection() == nullptr) return 0;
  return primaryOf(monitors()).id;
}

Rect X11Screen::displayBounds(DisplayId display) {
  for (const ShareableDisplay& m : monitorsInGlobalSpace()) {
    if (m.displayId == display) return m.frame;
  }
  return {};
}

namespace {

// The window list as last read within the request being handled, once
// requests are marked (`startRequestReadings`).
std::mutex requestListMutex;
bool requestsMarked = false;
std::optional<WindowList> requestList;

void keepForRequest(const std::optional<WindowList>& list) {
  std::lock_guard lock(requestListMutex);
  if (requestsMarked) requestList = list;
}

}  // namespace

void startRequestReadings() {
  thread_local std::unique_ptr<MonitorsHeld> requestMonitors;
  requestMonitors.reset();  // first, so that the new scope is the outermost
  requestMonitors = std::make_unique<MonitorsHeld>();
  requestScopeMonitors = heldMonitors;
  {
    std::lock_guard lock(requestMonitorsMutex);
    keptRequestMonitors.reset();
  }
  std::lock_guard lock(requestListMutex);
  requestsMarked = true;
  requestList.reset();
}

std::optional<WindowList> windowListOfThisRequest() {
  {
    std::lock_guard lock(requestListMutex);
    if (requestList) return requestList;
  }
  return currentWindowList();
}

std::optional<Json> X11Screen::onScreenWindowDescriptions() {
  std::optional<WindowList> list = currentWindowList();
  if (!list) return std::nullopt;
  Json described = Json::array();
  for (const ListedWindow& window : *list) {
    Json made = {{windowKey::bounds, rectJSON(window.frame)},
                 {windowKey::layer, window.layer},
                 {windowKey::number, window.number}};
    if (window.ownerPid) made[windowKey::ownerPid] = *window.ownerPid;
    if (window.name) made[windowKey::name] = *window.name;
    if (window.alpha) made[windowKey::alpha] = *window.alpha;
    described.push_back(std::move(made));
  }
  return described;
}

namespace {

std::optional<WindowList> readWindowList() {
  requireDisplay();
  Display* display = connection();
  if (display == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  // The tree and the client list arrive in the round trip that reads the monitors.
  const xcb_query_tree_cookie_t tree = xcb_query_tree(xcbConnection(), static_cast<xcb_window_t>(root));
  const PropertiesAsked clientList = askProperties({&root, 1}, {"_NET_CLIENT_LIST_STACKING"});
  const Point globalOrigin = globalOriginInRoot();
  std::vector<Window> stacking;
  if (auto clients = cardinals(takeProperties(clientList).front().front(), XA_WINDOW)) {
    stacking.assign(clients->begin(), clients->end());
  }
  return descriptions(childrenOf(reply(tree, xcb_query_tree_reply).get()), stacking, globalOrigin);
}

}  // namespace

std::optional<WindowList> currentWindowList() {
  std::optional<WindowList> list = readWindowList();
  keepForRequest(list);
  return list;
}

}  // namespace tavrin::x11

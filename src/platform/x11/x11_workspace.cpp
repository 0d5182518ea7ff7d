#include "platform/x11/x11_workspace.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "platform/linux/linux_app_identity.h"
#include "platform/linux/linux_process.h"
#include "platform/platform_error.h"
#include "platform/x11/x11_client.h"
#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

namespace {

enum class WindowKind {
  app,    // a normal or dialog window, or one of no type, on the task bar
  other,  // utilities, toolbars, splash screens, windows kept off the task bar
  panel,  // docks and desktops: never activated
};

struct ClientWindow {
  Window id = None;
  std::int32_t pid = 0;
  WindowKind kind = WindowKind::app;
  bool iconified = false;
  Property toolkitId;  // _GTK_APPLICATION_ID
  Property wmClass;
};

WindowKind kindOf(const Property& windowTypes, const Property& states) {
  const Atom type = preferredType(windowTypes);
  if (type == atom("_NET_WM_WINDOW_TYPE_DOCK") || type == atom("_NET_WM_WINDOW_TYPE_DESKTOP")) {
    return WindowKind::panel;
  }
  const bool appType =
      type == None || type == atom("_NET_WM_WINDOW_TYPE_NORMAL") || type == atom("_NET_WM_WINDOW_TYPE_DIALOG");
  return appType && !hasState(states, "_NET_WM_STATE_SKIP_TASKBAR") ? WindowKind::app : WindowKind::other;
}

// The managed windows of live processes, in the order of `listProperty`
// (_NET_CLIENT_LIST: mapping order; _NET_CLIENT_LIST_STACKING: bottom to top).
// All that is read of the windows is asked at once: one round trip after the
// list's.
std::vector<ClientWindow> clientWindows(const char* listProperty, std::optional<std::int32_t> onlyPid = {}) {
  std::vector<ClientWindow> found;
  Display* display = connection();
  if (display == nullptr) return found;
  auto clients = cardinals(DefaultRootWindow(display), listProperty, XA_WINDOW);
  if (!clients) return found;
  const std::vector<Window> windows(clients->begin(), clients->end());
  const OwnersAsked owners = askOwnerPids(windows);
  enum { windowTypes, states, applicationId, wmClass };
  const auto read = takeProperties(
      askProperties(windows, {"_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_GTK_APPLICATION_ID", "WM_CLASS"}));
  const auto pids = takeOwnerPids(owners);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!pids[i] || (onlyPid && *pids[i] != *onlyPid)) continue;
    found.push_back({windows[i], *pids[i], kindOf(read[i][windowTypes], read[i][states]),
                     hasState(read[i][states], "_NET_WM_STATE_HIDDEN"), read[i][applicationId], read[i][wmClass]});
  }
  std::erase_if(found, [](const ClientWindow& w) { return !isLiveProcess(w.pid); });
  return found;
}

std::optional<WindowClass> windowClassOf(const Property& wmClass) {
  std::optional<std::string> both = text(wmClass);
  if (!both) return std::nullopt;
  // Two strings, each ended by a NUL: the instance, then the class.
  const std::size_t end = both->find('\0');
  if (end == std::string::npos) return WindowClass{*both, {}};
  std::string name = both->substr(end + 1);
  name = name.substr(0, name.find('\0'));
  return WindowClass{both->substr(0, end), name};
}

// `windows`: the process's managed windows, at least one.
RunningApplication applicationOf(std::int32_t pid, const std::vector<ClientWindow>& windows) {
  RunningApplication app;
  app.processIdentifier = pid;
  const bool regular = std::ranges::any_of(windows, [](const ClientWindow& w) { return w.kind == WindowKind::app; });
  app.activationPolicy = regular ? ActivationPolicy::regular : ActivationPolicy::accessory;
  app.hidden = std::ranges::all_of(windows, [](const ClientWindow& w) { return w.iconified; });
  app.executablePath = executablePath(pid);

  std::optional<std::string> toolkitId;
  std::optional<WindowClass> windowClass;
  for (const ClientWindow& window : windows) {
    if (!toolkitId) {
      std::optional<std::string> id = text(window.toolkitId);
      if (id && !id->empty()) toolkitId = id;
    }
    if (!windowClass) windowClass = windowClassOf(window.wmClass);
  }
  // The command line is read only where it can tell apps apart.
  std::optional<std::string> script = windowClass && isShared(*windowClass) ? scriptPath(pid) : std::nullopt;
  AppIdentity identity = appIdentity(
      {toolkitId, windowClass, app.executablePath, std::move(script), desktopEntryFor(toolkitId, windowClass)});
  app.bundleIdentifier = std::move(identity.id);
  app.localizedName = std::move(identity.name);
  return app;
}

}  // namespace

namespace {

// A client message about `window` of the given type, sent to `to` with
// `mask` (none: to the window's own client).
void sendClientMessage(Window to, Window window, const char* type, std::initializer_list<long> data, long mask) {
  Display* display = connection();
  if (display == nullptr) return;
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = atom(type);
  message.xclient.format = 32;
  std::copy(data.begin(), data.end(), message.xclient.data.l);
  XSendEvent(display, to == None ? window : to, False, mask, &message);
  XFlush(display);
}

}  // namespace

// NOTE: source indication 2 (a pager: the user's own choice) makes window
// managers honour the request without focus-stealing checks, so no server
// timestamp is needed; CurrentTime stands for now.
void requestActivation(Window window) {
  Display* display = connection();
  if (display == nullptr) return;
  sendClientMessage(DefaultRootWindow(display), window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, None},
                    SubstructureRedirectMask | SubstructureNotifyMask);
}

void requestClose(Window window) {
  sendClientMessage(None, window, "WM_PROTOCOLS", {long(atom("WM_DELETE_WINDOW")), CurrentTime}, NoEventMask);
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
  requireDisplay();
  // Grouped by pid in the order each pid first appears in the list.
  std::vector<std::pair<std::int32_t, std::vector<ClientWindow>>> byOwner;
  std::unordered_map<std::int32_t, std::size_t> position;
  for (ClientWindow& window : clientWindows("_NET_CLIENT_LIST")) {
    auto [found, added] = position.try_emplace(window.pid, byOwner.size());
    if (added) byOwner.emplace_back(window.pid, std::vector<ClientWindow>{});
    byOwner[found->second].second.push_back(std::move(window));
  }
  std::vector<RunningApplication> apps;
  for (const auto& [pid, own] : byOwner) apps.push_back(applicationOf(pid, own));
  return apps;
}

std::optional<RunningApplication> X11Workspace::runningApplication(std::int32_t pid) {
  requireDisplay();
  // This process is a client too, but input aimed at it would land in
  // whatever app has the focus.
  if (pid == getpid() || !isLiveProcess(pid)) return std::nullopt;
  std::vector<ClientWindow> own = clientWindows("_NET_CLIENT_LIST", pid);
  if (!own.empty()) return applicationOf(pid, own);
  if (!ownsAClient(pid)) return std::nullopt;
  RunningApplication windowless;
  windowless.processIdentifier = pid;
  windowless.activationPolicy = ActivationPolicy::prohibited;
  windowless.executablePath = executablePath(pid);
  return windowless;
}

std::optional<std::int32_t> X11Workspace::frontmostApplicationPid() {
  Display* display = connection();
  // Also asked on the main thread, for the watcher, where nothing may throw.
  if (display == nullptr || displayLost()) return std::nullopt;
  try {
    auto active = cardinals(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || active->empty() || active->front() == None) return std::nullopt;
    return ownerPid(static_cast<Window>(active->front()));
  } catch (const PlatformError&) {
    return std::nullopt;  // the display went while it was read
  }
}

void X11Workspace::unhide(std::int32_t pid) {
  // Bottom to top, so the app's windows keep their order.
  for (const ClientWindow& window : clientWindows("_NET_CLIENT_LIST_STACKING", pid)) {
    if (window.iconified && window.kind != WindowKind::panel) requestActivation(window.id);
  }
}

void X11Workspace::activate(std::int32_t pid, ActivationOptions) {
  requireDisplay();
  std::vector<ClientWindow> windows = clientWindows("_NET_CLIENT_LIST_STACKING", pid);
  std::erase_if(windows, [](const ClientWindow& w) { return w.kind == WindowKind::panel; });
  if (windows.empty()) return;
  // The topmost window on screen, else the topmost iconified one.
  auto shown =
      std::ranges::find_if(windows.rbegin(), windows.rend(), [](const ClientWindow& w) { return !w.iconified; });
  requestActivation(shown != windows.rend() ? shown->id : windows.back().id);
}

std::int32_t X11Workspace::currentProcessId() { return getpid(); }

std::int32_t X11Workspace::parentProcessId() { return getppid(); }

}  // namespace tavrin::x11

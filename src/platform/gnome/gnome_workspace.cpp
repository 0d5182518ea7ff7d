#include "platform/gnome/gnome_workspace.h"

#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/gnome/gnome_shell.h"
#include "platform/gnome/gnome_shell_state.h"
#include "platform/linux/linux_app_identity.h"
#include "platform/linux/linux_desktop_entries.h"
#include "platform/linux/linux_process.h"
#include "platform/platform_error.h"

namespace tavrin::gnome {

namespace {

bool ownedByAnApp(const ShellWindow& window) {
  return window.pid > 0 && window.pid != getpid() && window.type != WindowType::desktop &&
         window.type != WindowType::dock;
}

// The windows of each app, by pid, in the order the shell made them.
std::map<std::int32_t, std::vector<ShellWindow>> windowsByApp(std::vector<ShellWindow> windows) {
  std::ranges::sort(windows, {}, &ShellWindow::id);
  std::map<std::int32_t, std::vector<ShellWindow>> byApp;
  for (ShellWindow& window : windows) {
    if (ownedByAnApp(window) && isLiveProcess(window.pid)) byApp[window.pid].push_back(std::move(window));
  }
  return byApp;
}

// `windows`: the process's windows, at least one.
RunningApplication applicationOf(std::int32_t pid, const std::vector<ShellWindow>& windows) {
  RunningApplication app;
  app.processIdentifier = pid;
  app.activationPolicy = std::ranges::any_of(windows, isAppWindow) ? ActivationPolicy::regular
                                                                    : ActivationPolicy::accessory;
  app.hidden = std::ranges::all_of(windows, &ShellWindow::minimized);
  app.executablePath = executablePath(pid);
  auto appWindow = std::ranges::find_if(windows, isAppWindow);
  const ShellWindow& main = appWindow != windows.end() ? *appWindow : windows.front();
  // On Wayland the window class is the app id the client gave, for both parts.
  std::optional<WindowClass> windowClass;
  if (main.wmClass && !main.wmClass->empty()) windowClass = WindowClass{*main.wmClass, *main.wmClass};
  std::optional<DesktopEntry> entry;
  if (main.desktopId) entry = DesktopEntry{*main.desktopId, main.appName.value_or("")};
  else entry = desktopEntryFor(main.gtkAppId, windowClass);
  std::optional<std::string> script = windowClass && isShared(*windowClass) ? scriptPath(pid) : std::nullopt;
  AppIdentity identity = appIdentity({main.gtkAppId, windowClass, app.executablePath, std::move(script), entry});
  app.bundleIdentifier = std::move(identity.id);
  app.localizedName = std::move(identity.name);
  return app;
}

// The app's windows front to back, without panels.
std::vector<ShellWindow> windowsOf(std::int32_t pid) {
  std::vector<ShellWindow> own = currentShellState().windows;
  std::erase_if(own, [pid](const ShellWindow& w) { return w.pid != pid || !ownedByAnApp(w); });
  return own;
}

}  // namespace

std::vector<RunningApplication> GnomeWorkspace::runningApplications() {
  std::vector<RunningApplication> apps;
  for (const auto& [pid, windows] : windowsByApp(currentShellState().windows)) apps.push_back(applicationOf(pid, windows));
  return apps;
}

std::optional<RunningApplication> GnomeWorkspace::runningApplication(std::int32_t pid) {
  if (pid == getpid() || !isLiveProcess(pid)) return std::nullopt;
  std::vector<ShellWindow> own = windowsOf(pid);
  if (own.empty()) return std::nullopt;
  std::ranges::sort(own, {}, &ShellWindow::id);
  return applicationOf(pid, own);
}

std::optional<std::int32_t> GnomeWorkspace::frontmostApplicationPid() {
  // Also asked on the main thread, for the watcher, where nothing may throw.
  try {
    for (const ShellWindow& window : currentShellState().windows) {
      if (window.focused && window.pid > 0) return window.pid;
    }
  } catch (const PlatformError&) {
  }
  return std::nullopt;
}

void GnomeWorkspace::unhide(std::int32_t pid) {
  // Bottom to top, so the app's windows keep their order.
  const std::vector<ShellWindow> own = windowsOf(pid);
  for (auto window = own.rbegin(); window != own.rend(); ++window) {
    if (window->minimized) unminimizeWindow(window->id);
  }
}

void GnomeWorkspace::activate(std::int32_t pid, ActivationOptions) {
  std::vector<ShellWindow> own = windowsOf(pid);
  std::erase_if(own, [](const ShellWindow& w) { return w.type == WindowType::menu || w.type == WindowType::tooltip; });
  if (own.empty()) return;
  // The topmost window on screen, else the topmost minimized one.
  auto shown = std::ranges::find_if(own, [](const ShellWindow& w) { return !w.minimized; });
  activateWindow(shown != own.end() ? shown->id : own.front().id);
}

std::int32_t GnomeWorkspace::currentProcessId() { return getpid(); }

std::int32_t GnomeWorkspace::parentProcessId() { return getppid(); }

}  // namespace tavrin::gnome

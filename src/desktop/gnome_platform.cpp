#include "desktop/gnome_platform.h"

#include <functional>

#include "accessibility/role_words.h"
#include "desktop/linux_system_info.h"
#include "desktop/app_input.h"
#include "platform/atspi/atspi_accessibility.h"
#include "platform/gnome/gnome_capture.h"
#include "platform/gnome/gnome_events.h"
#include "platform/gnome/gnome_screen.h"
#include "platform/gnome/gnome_shell.h"
#include "platform/gnome/gnome_shell_state.h"
#include "platform/gnome/gnome_workspace.h"
#include "platform/platform_error.h"
#include "platform/poll_run_loop.h"
#include "platform/system_clock.h"

namespace tavrin {

namespace {

// A left click at `at` for the app `pid`, sent only when the topmost window
// there is one of the app's: input never goes to another app.
bool clickFor(std::int32_t pid, Point at) {
  for (const gnome::ShellWindow& window : gnome::currentShellState().windows) {
    if (!window.shown || !contains(window.frame, at)) continue;
    if (window.pid != pid) return false;
    return leftClickAt(at);
  }
  return false;
}

// The app's windows as the request listed them, for matching accessible
// windows to the shell's.
std::vector<atspi::ClientFrame> clientFramesOf(std::int32_t pid) {
  std::vector<atspi::ClientFrame> frames;
  for (const gnome::ShellWindow& window : gnome::shellStateOfThisRequest().windows) {
    if (window.pid == pid && window.shown) frames.push_back({window.id, window.frame, window.title, window.buffer});
  }
  return frames;
}

}  // namespace

Platform gnomePlatform() {
  static gnome::GnomeCapture capture;
  static LinuxSystemInfo system([] { return capture.preflightAccess(); });
  static SystemClock clock;
  static PollRunLoop runLoop;
  static gnome::GnomeScreen screen;
  static gnome::GnomeWorkspace workspace;
  static gnome::GnomeEvents events;
  Platform services;
  services.system = &system;
  services.clock = &clock;
  services.runLoop = &runLoop;
  services.displays = &screen;
  services.windowServer = &screen;
  services.workspace = &workspace;
  services.events = &events;
  services.screenCapture = &capture;
  services.beforeExit = [] { events.releaseBeforeExit(); };
  // NOTE: on Wayland the toolkits give AT-SPI extents relative to their
  // window, not to the screen.
  static atspi::AtspiAccessibility accessibility(
      {.originInScreen = [] { return Point{}; }, .clientFrames = clientFramesOf, .extentsInWindows = true},
      {.activate = [](std::uint64_t window) { gnome::activateWindow(window); },
       .pressMenuKey = pressMenuKey,
       .clickFor = clickFor,
       .close = [](std::uint64_t window) { gnome::closeWindow(window); }},
      reportedRoles());
  services.accessibility = &accessibility;
  services.requestStarting = [] {
    gnome::startRequestReadings();
    accessibility.requestStarting();
  };
  services.requestEnded = [] { accessibility.requestEnded(); };
  return services;
}

}  // namespace tavrin

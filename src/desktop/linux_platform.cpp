#include "desktop/linux_platform.h"

#include <unistd.h>

#include <chrono>

#include "accessibility/role_words.h"
#include "desktop/app_input.h"
#include "desktop/gnome_platform.h"
#include "desktop/linux_system_info.h"
#include "platform/atspi/atspi_accessibility.h"
#include "platform/gnome/gnome_shell.h"
#include "platform/platform_error.h"
#include "platform/poll_run_loop.h"
#include "platform/system_clock.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_events.h"
#include "platform/x11/x11_fake_input.h"
#include "platform/x11/x11_input_record.h"
#include "platform/x11/x11_screen.h"
#include "platform/x11/x11_workspace.h"

namespace tavrin {

namespace {

// At exit, how long a sequence of input still being sent may hold up the
// release of what is down: only a server that stopped reading takes longer.
constexpr auto exitWaitForSending = std::chrono::milliseconds(300);
// At exit, how long all the answers of the server together may take: one
// that answers gives back what we hold in well under that, and one that has
// stopped must not keep the process from ending.
constexpr auto exitWaitForServer = std::chrono::milliseconds(400);

// The X window list read now; absent when no display is connected.
std::optional<x11::WindowList> listedWindows() {
  if (x11::connection() == nullptr) return std::nullopt;
  return x11::currentWindowList();
}

// A left click at `at` for the app `pid`, sent only when the topmost window
// there is one of the app's: input never goes to another app.
bool clickFor(std::int32_t pid, Point at) {
  std::optional<x11::WindowList> listed = listedWindows();
  if (!listed) return false;
  for (const x11::ListedWindow& window : *listed) {
    if (!contains(window.frame, at)) continue;
    if (window.ownerPid != pid) return false;
    return leftClickAt(at);
  }
  return false;
}

// When no X display can be opened: no apps, no windows, no input.
class DesktopNotConnected : public ScreenCapture,
                            public Workspace,
                            public WindowServer,
                            public Displays,
                            public EventServices {
 public:
  bool preflightAccess() override { return false; }
  bool requestAccess() override { return false; }
  void getShareableContent(bool, bool, std::function<void(Outcome<ShareableContent>)> completion) override {
    completion(PlatformError("No display is connected."));
  }
  float pointPixelScale(const ContentFilter&) override { return 1; }
  void captureImage(const ContentFilter&, const StreamConfiguration&,
                    std::function<void(Outcome<Image>)> completion) override {
    completion(PlatformError("No display is connected."));
  }

  std::vector<RunningApplication> runningApplications() override { return {}; }
  std::optional<RunningApplication> runningApplication(std::int32_t) override { return std::nullopt; }
  std::optional<std::int32_t> frontmostApplicationPid() override { return std::nullopt; }
  void unhide(std::int32_t) override {}
  void activate(std::int32_t, ActivationOptions) override {}
  std::int32_t currentProcessId() override { return getpid(); }
  std::int32_t parentProcessId() override { return getppid(); }

  std::optional<Json> onScreenWindowDescriptions() override { return std::nullopt; }
  std::int64_t mainMenuWindowLevel() override { return 24; }

  std::optional<std::vector<DisplayId>> activeDisplays(std::uint32_t) override { return std::nullopt; }
  std::optional<std::vector<DisplayId>> displaysWithPoint(Point, std::uint32_t) override { return std::nullopt; }
  DisplayId mainDisplay() override { return 0; }
  Rect displayBounds(DisplayId) override { return {}; }

  EventSource createEventSource() override { return nullptr; }
  std::optional<InputEvent> createMouseEvent(const EventSource&, EventType, Point, MouseButton) override {
    return std::nullopt;
  }
  std::optional<InputEvent> createKeyboardEvent(const EventSource&, std::uint16_t, bool) override {
    return std::nullopt;
  }
  std::optional<InputEvent> createScrollWheelEvent(const EventSource&, std::int32_t, std::int32_t) override {
    return std::nullopt;
  }
  void post(const InputEvent&) override {}
  EventTap createListenOnlyTap(std::uint64_t, TapCallback) override { return nullptr; }
  void addTapToMainRunLoop(const EventTap&) override {}
  void enableTap(const EventTap&) override {}
  double secondsSinceLastEventType(EventType) override { return 1e9; }
};

// When the desktop is there but cannot be used: the X server took the
// connection but did not answer while the display was opened, or a Wayland
// session's shell extension does not answer and there is no X display. What
// needs the desktop is refused with the reason, as a request that runs out
// of time on it later is. What reads nothing (the permissions, the watcher's
// input) answers as without a display.
class DesktopRefusing final : public DesktopNotConnected {
 public:
  explicit DesktopRefusing(const char* reason) : reason_(reason) {}
  void getShareableContent(bool, bool, std::function<void(Outcome<ShareableContent>)> completion) override {
    completion(PlatformError(reason_));
  }
  void captureImage(const ContentFilter&, const StreamConfiguration&,
                    std::function<void(Outcome<Image>)> completion) override {
    completion(PlatformError(reason_));
  }
  std::vector<RunningApplication> runningApplications() override { refuse(); }
  std::optional<RunningApplication> runningApplication(std::int32_t) override { refuse(); }
  std::optional<Json> onScreenWindowDescriptions() override { refuse(); }
  std::optional<std::vector<DisplayId>> activeDisplays(std::uint32_t) override { refuse(); }
  std::optional<std::vector<DisplayId>> displaysWithPoint(Point, std::uint32_t) override { refuse(); }

 private:
  [[noreturn]] void refuse() const { throw PlatformError(reason_); }

  const char* reason_;
};

// The app's windows from the window list, for matching accessible windows
// to the window system's.
std::vector<atspi::ClientFrame> clientFramesOf(std::int32_t pid) {
  std::vector<atspi::ClientFrame> frames;
  std::optional<x11::WindowList> listed = listedWindows();
  if (!listed) return frames;
  for (const x11::ListedWindow& window : *listed) {
    if (window.ownerPid != pid) continue;
    frames.push_back({window.number, window.frame, window.name.value_or(std::string()), std::nullopt});
  }
  return frames;
}

}  // namespace

Platform linuxPlatform() {
  // Asked before anything of X: on GNOME's Wayland the X server, when there
  // is one, shows only the few apps that run under it.
  if (gnome::shellAnswers()) return gnomePlatform();
  static LinuxSystemInfo system([] { return x11::captureAvailable(); });
  static SystemClock clock;
  static PollRunLoop runLoop;
  static DesktopNotConnected notConnected;
  static DesktopRefusing notAnswering(x11::notAnsweringMessage);
  static DesktopRefusing noShellExtension(gnome::shellNotAnsweringMessage);
  DesktopNotConnected& desktop = x11::displayNeverAnswered()                                  ? notAnswering
                                 : x11::connection() == nullptr && gnome::inWaylandSession() ? noShellExtension
                                                                                              : notConnected;
  Platform services;
  services.events = &desktop;
  services.windowServer = &desktop;
  services.displays = &desktop;
  services.workspace = &desktop;
  services.screenCapture = &desktop;
  services.system = &system;
  services.clock = &clock;
  services.runLoop = &runLoop;
  if (x11::connection() != nullptr) {
    static x11::X11Screen screen;
    services.displays = &screen;
    services.windowServer = &screen;
    static x11::X11Workspace workspace;
    services.workspace = &workspace;
    static x11::X11Capture capture;
    services.screenCapture = &capture;
    static x11::X11Events events;
    services.events = &events;
    // Keys and buttons are let go of before the spare keys are given back:
    // a key released after its binding is gone would be a different key.
    services.beforeExit = [] {
      x11::limitWaitsFor(exitWaitForServer);
      x11::releaseHeldInputs(exitWaitForSending);
      events.restoreKeymapBeforeExit();
      try {
        x11::giveBackBeforeExit();
        x11::settleInputRecord();
      } catch (const PlatformError&) {
      }
    };
    // Learnt now, while the server most likely answers: `hello` asks it.
    try {
      x11::captureAvailable();
    } catch (const PlatformError&) {
    }
    // Before any input of ours: what a helper killed outright left down or
    // bound is given back, and ours is recorded from the first press on.
    try {
      x11::claimInputRecord();
    } catch (const PlatformError&) {
    }
  }
  // NOTE: AT-SPI gives screen coordinates in the root window's space.
  static atspi::AtspiAccessibility accessibility(
      {.originInScreen = [] { return x11::connection() != nullptr ? x11::globalOriginInRoot() : Point{}; },
       .clientFrames = clientFramesOf},
      {.activate = [](std::uint64_t window) { x11::requestActivation(static_cast<Window>(window)); },
       .pressMenuKey = pressMenuKey,
       .clickFor = clickFor,
       .close = [](std::uint64_t window) { x11::requestClose(static_cast<Window>(window)); }},
      reportedRoles());
  services.accessibility = &accessibility;
  services.requestStarting = [] {
    x11::startRequestReadings();
    accessibility.requestStarting();
  };
  services.requestEnded = [] { accessibility.requestEnded(); };
  return services;
}

}  // namespace tavrin

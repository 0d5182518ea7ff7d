#include "platform/linux/linux_platform.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/linux_system_info.h"
#include "platform/poll_run_loop.h"
#include "platform/system_clock.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_fake_input.h"
#include "platform/x11/x11_input_tap.h"
#include "platform/x11/x11_screen.h"
#include "platform/x11/x11_workspace.h"

namespace tavrin {

namespace {

// NOTE: of the desktop services, only the X11 displays, window list and
// running apps are connected yet. The others answer as a desktop with no
// apps on it, where neither permission is held and no input can be made or
// watched; so do displays, windows and apps when no X display can be opened.
class DesktopNotConnected final : public Accessibility,
                                  public ScreenCapture,
                                  public Workspace,
                                  public WindowServer,
                                  public Displays,
                                  public EventServices {
 public:
  bool isProcessTrusted() override { return false; }
  bool isProcessTrustedWithPrompt() override { return false; }
  // The element calls below ignore their element, so the null handed out here can be passed
  // straight back to them.
  Element applicationElement(std::int32_t) override { return nullptr; }
  void setMessagingTimeout(const Element&, float) override {}
  std::optional<AXValue> copyAttributeValue(const Element&, const std::string&) override { return std::nullopt; }
  void setAttributeTrue(const Element&, const std::string&) override {}
  AXError performAction(const Element&, const std::string&) override { return axErrorCannotComplete; }

  bool preflightAccess() override { return false; }
  bool requestAccess() override { return false; }
  void getShareableContent(bool, bool, std::function<void(Outcome<ShareableContent>)> completion) override {
    // The completion runs before this call returns, on the caller's own thread, so a caller must
    // not hold a lock that its handler takes.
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
  // The process ids are real even here, since they come from the kernel and need no desktop.
  std::int32_t currentProcessId() override { return getpid(); }
  std::int32_t parentProcessId() override { return getppid(); }

  // Absent, not an empty list: the caller can tell "could not ask" from "no windows".
  std::optional<Json> onScreenWindowDescriptions() override { return std::nullopt; }
  std::int64_t mainMenuWindowLevel() override { return 24; }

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
  // About 31 years, so a test for recent input finds none.
  double secondsSinceLastEventType(EventType) override { return 1e9; }
};

// NOTE: interim input, enough to watch and to post plain clicks, keys,
// scrolls and Latin-1 text through XTest; the watching is the real one.
class InterimX11Events final : public EventServices {
 public:
  // The create calls below ignore their source, so null is enough.
  EventSource createEventSource() override { return nullptr; }
  // Nothing reaches the X server until post is given the event; the create calls in this class
  // only fill in a value and never return an absent one.
  std::optional<InputEvent> createMouseEvent(const EventSource&, EventType type, Point location,
                                             MouseButton button) override {
    InputEvent event;
    event.type = type;
    event.location = location;
    event.button = button;
    return event;
  }
  std::optional<InputEvent> createKeyboardEvent(const EventSource&, std::uint16_t virtualKey, bool keyDown) override {
    InputEvent event;
    // The type and the flag must agree: post picks its branch by type but takes press or release
    // from keyDown.
    event.type = keyDown ? EventType::keyDown : EventType::keyUp;
    event.keyCode = virtualKey;
    event.keyDown = keyDown;
    return event;
  }
  std::optional<InputEvent> createScrollWheelEvent(const EventSource&, std::int32_t verticalWheel,
                                                   std::int32_t horizontalWheel) override {
    InputEvent event;
    event.type = EventType::scrollWheel;
    event.verticalWheel = verticalWheel;
    event.horizontalWheel = horizontalWheel;
    return event;
  }
  // Collects everything one event stands for and sends it as a single batch, in the order of the
  // list. An event type without a case leaves the list empty.
  void post(const InputEvent& event) override {
    using Kind = x11::FakeInput::Kind;
    std::vector<x11::FakeInput> inputs;
    auto button = [&](unsigned number, bool press) { inputs.push_back({Kind::button, number, press}); };
    // X reports a wheel step as a button pressed and released, so each step needs both halves.
    auto wheel = [&](unsigned number) {
      button(number, true);
      button(number, false);
    };
    switch (event.type) {
      case EventType::mouseMoved:
      case EventType::leftMouseDragged:
        // A drag is sent as bare motion; the button is held by the earlier leftMouseDown. The
        // casts drop the fraction, so a location of 10.9, 20.2 moves the pointer to 10, 20.
        inputs.push_back({Kind::motion, 0, false, static_cast<int>(event.location.x),
                          static_cast<int>(event.location.y)});
        break;
      // X numbers the left button 1 and the right one 3; 2 is the middle button.
      case EventType::leftMouseDown: button(1, true); break;
      case EventType::leftMouseUp: button(1, false); break;
      case EventType::rightMouseDown: button(3, true); break;
      case EventType::rightMouseUp: button(3, false); break;
      case EventType::scrollWheel:
        // Only the sign counts, not the size: a verticalWheel of -5 gives one step of button 5,
        // which is down. Buttons 4, 6 and 7 are up, left and right. An event with both amounts
        // gives a vertical step, then a horizontal one.
        if (event.verticalWheel != 0) wheel(event.verticalWheel > 0 ? 4 : 5);
        if (event.horizontalWheel != 0) wheel(event.horizontalWheel > 0 ? 6 : 7);
        break;
      case EventType::keyDown:
      case EventType::keyUp:
        // Typed text goes out whole with its key-down event.
        if (!event.unicodeString.empty() && !event.keyDown) break;
        // A plain key sends one input per event, so its release waits for the key-up event. Text
        // sends both halves at once: "hi" goes out as h down, h up, i down, i up. Without the
        // releases in between, a doubled letter would press a key that is already down.
        for (unsigned keycode : keycodes(event)) {
          inputs.push_back({Kind::key, keycode, event.keyDown});
          if (!event.unicodeString.empty()) inputs.push_back({Kind::key, keycode, false});
        }
        break;
      default: break;
    }
    x11::sendFakeInputs(inputs);
  }
  EventTap createListenOnlyTap(std::uint64_t mask, TapCallback callback) override {
    // The tap object does the real watching; the calls below must go to the same object, since it
    // made the tap they are given.
    return tap_.createListenOnlyTap(mask, callback);
  }
  void addTapToMainRunLoop(const EventTap& tap) override { tap_.addTapToMainRunLoop(tap); }
  void enableTap(const EventTap& tap) override { tap_.enableTap(tap); }
  double secondsSinceLastEventType(EventType type) override { return tap_.secondsSinceLastEventType(type); }

 private:
  // Finds the keys to press for an event. Text takes precedence: keyCode is looked at only when
  // unicodeString is empty. A keyCode outside the switch gives an empty list, and post then sends
  // nothing.
  static std::vector<unsigned> keycodes(const InputEvent& event) {
    std::vector<KeySym> symbols;
    // For printable Latin-1 characters the X keysym equals the character code, so the unit is used
    // as it is: "a" is 0x61 in both.
    for (char16_t unit : event.unicodeString) symbols.push_back(unit);
    if (symbols.empty()) {
      switch (event.keyCode) {
        case 0: symbols.push_back(XK_a); break;
        case 36: symbols.push_back(XK_Return); break;
        case 48: symbols.push_back(XK_Tab); break;
        case 49: symbols.push_back(XK_space); break;
        case 53: symbols.push_back(XK_Escape); break;
        default: break;
      }
    }
    std::vector<unsigned> codes;
    for (KeySym symbol : symbols) {
      // XKeysymToKeycode returns 0 when no key carries the symbol; such a symbol is left out and
      // the rest are still typed. The call needs an open connection, which holds because
      // linuxPlatform creates this class only after checking for one.
      if (KeyCode code = XKeysymToKeycode(x11::connection(), symbol)) codes.push_back(code);
    }
    return codes;
  }

  x11::X11InputTap tap_;
};

}  // namespace

// Every call returns the same objects, because the statics are built once. The hooks of Platform
// are left empty here.
Platform linuxPlatform() {
  static LinuxSystemInfo system;
  static SystemClock clock;
  static PollRunLoop runLoop;
  static DesktopNotConnected desktop;
  Platform services;
  // Each desktop slot gets a non-null service first, so the core need not check for null when no X
  // display can be opened.
  services.accessibility = &desktop;
  services.events = &desktop;
  services.windowServer = &desktop;
  services.displays = &desktop;
  services.workspace = &desktop;
  services.screenCapture = &desktop;
  services.system = &system;
  services.clock = &clock;
  services.runLoop = &runLoop;
  if (x11::connection() != nullptr) {
    // Statics inside the branch are built when control first reaches them, so the X11 objects are
    // never constructed without a connection. The one screen object serves both displays and the
    // window list.
    static x11::X11Screen screen;
    services.displays = &screen;
    services.windowServer = &screen;
    static x11::X11Workspace workspace;
    services.workspace = &workspace;
    static InterimX11Events events;
    services.events = &events;
  }
  return services;
}

}  // namespace tavrin

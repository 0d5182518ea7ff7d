// The simulated services, one class per platform seam, over one World.
#pragma once

#include "platform/platform.h"
#include "platform/sim/sim_desktop.h"

namespace tavrin::sim {

// Elements come from Scene::nodes, where attributes may be values, links, scripted failures or
// time-outs. What has to outlast a single call, such as messaging timeouts by pid and the count of
// events heard, has its place in the World and not in this class.
class SimAccessibility final : public Accessibility {
 public:
  explicit SimAccessibility(World& world) : world_(world) {}
  bool isProcessTrusted() override;
  bool isProcessTrustedWithPrompt() override;
  Element applicationElement(std::int32_t pid) override;
  void setMessagingTimeout(const Element& application, float seconds) override;
  bool readsCutShort(const Element& application) override;
  std::optional<AXValue> copyAttributeValue(const Element& element, const std::string& attribute) override;
  AXError setFlag(const Element& element, const std::string& attribute, bool value) override;
  // Scene nodes list result codes just for the actions that should answer specially; an action
  // without an entry counts as a success.
  AXError performAction(const Element& element, const std::string& action) override;
  AXError setValueText(const Element& element, const std::string& value) override;
  std::optional<std::string> elementReference(const Element& element) override;
  Element elementForReference(const Element& application, const std::string& reference) override;
  // The scene keeps no reads to forget.
  void readAfresh() override {}
  bool listenForEvents(const Element& application) override;
  std::uint64_t eventsHeard() override;
  void stopListening() override;

 private:
  // Not owned. SimDesktop declares world_ before services_, so the services it owns are destroyed
  // first and this reference stays valid for their whole life; keep that order.
  World& world_;
};

class SimEvents final : public EventServices {
 public:
  explicit SimEvents(World& world) : world_(world) {}
  EventSource createEventSource() override;
  std::optional<InputEvent> createMouseEvent(const EventSource& source, EventType type, Point location,
                                             MouseButton button) override;
  std::optional<InputEvent> createKeyboardEvent(const EventSource& source, std::uint16_t virtualKey,
                                                bool keyDown) override;
  std::optional<InputEvent> createScrollWheelEvent(const EventSource& source, std::int32_t verticalWheel,
                                                   std::int32_t horizontalWheel) override;
  void post(const InputEvent& event) override;
  // The World has room for one callback and one enabled flag, so it cannot keep two taps apart.
  EventTap createListenOnlyTap(std::uint64_t mask, TapCallback callback) override;
  void addTapToMainRunLoop(const EventTap& tap) override;
  void enableTap(const EventTap& tap) override;
  // Time here is simulated: World::lastUserInput holds one WallTime per event type, so a test
  // changes the answer by advancing the SimClock, not by waiting.
  double secondsSinceLastEventType(EventType type) override;

 private:
  std::optional<InputEvent> made(InputEvent event);
  World& world_;
};

class SimWorkspace final : public Workspace {
 public:
  explicit SimWorkspace(World& world) : world_(world) {}
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
  std::optional<std::int32_t> frontmostApplicationPid() override;
  void unhide(std::int32_t pid) override;
  // The World holds at most one pending activation, with the pid and the simulated time it falls
  // due. The delay is the app's comesToFrontAfter, so a test may have to move the clock on before
  // the app is frontmost.
  void activate(std::int32_t pid, ActivationOptions options) override;
  std::int32_t currentProcessId() override;
  std::int32_t parentProcessId() override;

 private:
  World& world_;
};

// One object stands behind four interfaces, as they all answer from the same scene windows and
// displays. Methods that read the scene take World::mutex themselves, and it is not recursive, so
// do not call them while holding it.
class SimScreen final : public WindowServer, public Displays, public ScreenCapture, public SystemInfo {
 public:
  explicit SimScreen(World& world) : world_(world) {}
  std::optional<Json> onScreenWindowDescriptions() override;
  std::int64_t mainMenuWindowLevel() override;

  std::optional<std::vector<DisplayId>> activeDisplays(std::uint32_t maxDisplays) override;
  std::optional<std::vector<DisplayId>> displaysWithPoint(Point point, std::uint32_t maxDisplays) override;
  DisplayId mainDisplay() override;
  Rect displayBounds(DisplayId display) override;

  bool preflightAccess() override;
  bool requestAccess() override;
  // Lists windows marked off screen too, whatever the flags say; callers have to look at each
  // window's onScreen.
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           std::function<void(Outcome<ShareableContent>)> completion) override;
  float pointPixelScale(const ContentFilter& filter) override;
  // The completion normally runs before this returns. When the scene's captures arrive late it is
  // stored in World::lateCaptures instead, so a caller must be ready for either.
  void captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                    std::function<void(Outcome<Image>)> completion) override;

  OperatingSystem operatingSystem() override;
  bool captureSupported() override;

 private:
  // The picture the filter and configuration ask for, drawn from the scene.
  // `shade` is added to every window's blue.
  static Image drawn(const ContentFilter& filter, const StreamConfiguration& configuration, std::uint8_t shade = 0);
  World& world_;
};

// The scene's answer to a permission check, after the scene's service stall
// (a real pause, for process-level tests of slow requests). A check that may
// ask the user is told in the story as `asked`.
bool permissionAnswer(World& world, bool Scene::*answer, const char* asked = nullptr);

}  // namespace tavrin::sim

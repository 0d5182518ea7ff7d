#include "platform/linux/linux_platform.h"

#include "platform/linux/linux_system_info.h"
#include "platform/poll_run_loop.h"
#include "platform/system_clock.h"

namespace tavrin {

namespace {

// NOTE: the desktop services (X11, AT-SPI) are not connected yet, so the
// process holds neither permission and its commands that need them are not
// offered.
class DesktopNotConnected final : public Accessibility, public ScreenCapture {
 public:
  bool isProcessTrusted() override { return false; }
  bool isProcessTrustedWithPrompt() override { return false; }
  Element applicationElement(std::int32_t) override { return nullptr; }
  void setMessagingTimeout(const Element&, float) override {}
  std::optional<AXValue> copyAttributeValue(const Element&, const std::string&) override { return std::nullopt; }
  void setAttributeTrue(const Element&, const std::string&) override {}
  AXError performAction(const Element&, const std::string&) override { return axErrorCannotComplete; }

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
};

}  // namespace

Platform linuxPlatform() {
  static LinuxSystemInfo system;
  static SystemClock clock;
  static PollRunLoop runLoop;
  static DesktopNotConnected desktop;
  Platform services;
  services.accessibility = &desktop;
  services.screenCapture = &desktop;
  services.system = &system;
  services.clock = &clock;
  services.runLoop = &runLoop;
  return services;
}

}  // namespace tavrin

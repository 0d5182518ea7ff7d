// Pictures of chosen windows of an X11 desktop. Each window's pixels come
// from its own off-screen pixmap (see x11_capture_redirect.h), so windows of
// other apps that cover it never show; the windows are laid back to front
// onto the background at their places in the captured rectangle, at one pixel
// per point, then shrunk by area averaging to the size asked for. A window
// that fills the rectangle alone is the picture as read, or is shrunk from
// there; the next capture of it, while it stays in place, costs one round
// trip to the server. The work is done on the calling thread (the capture
// worker), and the completion is called before `captureImage` returns.
#pragma once

#include <memory>
#include <mutex>

#include "platform/screen_capture.h"

namespace tavrin::x11 {

// Whether this display offers what capture needs.
bool captureAvailable();

class X11Capture final : public ScreenCapture {
 public:
  X11Capture();
  ~X11Capture() override;

  bool preflightAccess() override { return captureAvailable(); }
  bool requestAccess() override { return captureAvailable(); }
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           std::function<void(Outcome<ShareableContent>)> completion) override;
  float pointPixelScale(const ContentFilter&) override { return 1; }
  void captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                    std::function<void(Outcome<Image>)> completion) override;

 private:
  struct Buffers;
  // One capture at a time: they share the transfer segment and the buffers.
  std::mutex mutex_;
  std::unique_ptr<Buffers> buffers_;
};

}  // namespace tavrin::x11

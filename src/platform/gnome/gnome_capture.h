// Pictures of chosen windows of a GNOME desktop, painted by the shell: each
// window as it last drew itself, so that windows of other apps covering it
// never show. The shell writes each window's part of the captured rectangle
// into a file of ours in memory, kept from one capture to the next; the
// parts are laid back to front onto the background at one pixel a point,
// then shrunk by area averaging to the size asked for. The work is done on
// the calling thread (the capture worker), and the completion is called
// before `captureImage` returns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/geometry.h"
#include "platform/screen_capture.h"

namespace tavrin::gnome {

class GnomeCapture final : public ScreenCapture {
 public:
  GnomeCapture();
  ~GnomeCapture() override;

  bool preflightAccess() override;
  bool requestAccess() override { return preflightAccess(); }
  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           std::function<void(Outcome<ShareableContent>)> completion) override;
  float pointPixelScale(const ContentFilter&) override { return 1; }
  void captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                    std::function<void(Outcome<Image>)> completion) override;

 private:
  struct Buffers;
  // One capture at a time: they share the file and the buffers.
  std::mutex mutex_;
  std::unique_ptr<Buffers> buffers_;
  // Where the global space's origin lay on the stage when the content was
  // last read, and the shell's ids of its windows: the picture is taken in
  // the same reading's terms.
  Point stageOrigin_;
  std::vector<std::uint64_t> shellIds_;
};

}  // namespace tavrin::gnome

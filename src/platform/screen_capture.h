// The screen-capture seam: the access checks, what can be captured, and single
// pictures of chosen windows on one display, composed by the backend.
//
// Threading: the access checks and the requests are made on the request
// queue or on the capture task's thread; completion handlers may run on any
// thread, exactly once per request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "base/geometry.h"
#include "platform/displays.h"
#include "platform/platform_error.h"

namespace tavrin {

struct ShareableWindow {
  std::uint32_t windowId = 0;
  std::optional<std::int32_t> owningPid;  // absent when no application owns it
  bool onScreen = false;
  Rect frame;                             // screen points, global space
};

struct ShareableDisplay {
  DisplayId displayId = 0;
  Rect frame;  // screen points, global space
};

struct ShareableContent {
  std::vector<ShareableWindow> windows;  // front to back
  std::vector<ShareableDisplay> displays;
};

// One display, showing only the listed windows.
struct ContentFilter {
  ShareableDisplay display;
  std::vector<ShareableWindow> windows;
};

struct GreyColor {
  double grey = 0;
  double alpha = 1;
};

struct StreamConfiguration {
  Rect sourceRect;            // points, relative to the display's top-left corner
  std::int64_t width = 0;     // pixels of the picture
  std::int64_t height = 0;
  bool showsCursor = false;
  GreyColor backgroundColor;  // fills what no included window covers
  int captureResolution = 1;  // 1: the best the display has
};

// A picture: 8-bit BGRX pixels (4 bytes each, the fourth unused), rows top to
// bottom. The pixels are shared and never written once the picture exists, so
// backends may hand out pooled buffers.
struct Image {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::size_t bytesPerRow = 0;
  std::shared_ptr<const std::uint8_t[]> pixels;
};

template <class T>
using Outcome = std::variant<T, PlatformError>;

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // Whether capturing is allowed now; never prompts.
  virtual bool preflightAccess() = 0;
  // The same answer; the system may ask the user.
  virtual bool requestAccess() = 0;

  virtual void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                   std::function<void(Outcome<ShareableContent>)> completion) = 0;
  // Pixels per point on the filter's display.
  virtual float pointPixelScale(const ContentFilter& filter) = 0;
  virtual void captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                            std::function<void(Outcome<Image>)> completion) = 0;
};

}  // namespace tavrin

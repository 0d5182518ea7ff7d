// The picture of one app inside a rectangle of the screen: only the app's
// windows, on a grey background, scaled so that the longer side fits a
// maximum number of pixels.
//
// The capture service answers asynchronously, so the capture runs as a task
// on a long-lived worker thread while the request queue waits for it, for at
// most 8 seconds. Each call has a result slot and a signal of its own: a late
// result of a call that timed out lands in that call's slot and is never read.
#pragma once

#include <cstdint>

#include "base/geometry.h"
#include "platform/screen_capture.h"

namespace tavrin {

// What no included window covers.
inline constexpr GreyColor captureBackground{0.5, 1.0};

struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The picture's size for `points` at `pixelsPerPoint`: scaled down so that
// its longer side is at most `maxEdge` (never enlarged; not-a-number keeps
// the natural size), halves rounded away from zero, each side at least 1.
PixelSize pictureSize(Size points, double pixelsPerPoint, double maxEdge);

struct CapturedPicture {
  Image image;
  std::int64_t width = 0;   // the pixels asked for, which the picture has
  std::int64_t height = 0;
};

// `rect` is in screen points (whole points, on one display, as the capture
// geometry gives it). Fails with a HelperError, or with the capture
// service's own error passed on.
CapturedPicture captureImage(std::int32_t pid, const Rect& rect, double maxEdge);

// Waits up to `seconds` of real time until no capture task runs any more,
// also none whose call gave up on it; whether none does. The process never
// waits for them: this is for whoever takes the platform away, as a test's
// short-lived desktop does, while a late task may still be using it.
bool waitForCaptureTasks(double seconds);

}  // namespace tavrin

// `capture`: the picture of an app's windows as JPEG, where it lies, and
// unless declined the controls inside it and the app's menu titles. The app
// is not brought to the front.
#include "accessibility/element_collection.h"
#include "accessibility/menus.h"
#include "base/helper_error.h"
#include "base/rect_json.h"
#include "capture/capture_geometry.h"
#include "capture/jpeg_encoding.h"
#include "capture/window_capture.h"
#include "platform/platform.h"
#include "protocol/arguments.h"
#include "protocol/branches.h"
#include "protocol/capture_reply.h"

namespace tavrin {

namespace {

constexpr double defaultMaxEdge = 1600;
constexpr double defaultQuality = 0.72;
constexpr std::size_t elementLimit = 400;
constexpr double elementBudgetSeconds = 1.2;

// The sentence for a system that cannot capture windows at all.
std::string captureUnsupportedMessage() {
  if (platform().system->operatingSystem().platform == "darwin") return "Sharing apps needs macOS 14 Sonoma or later.";
  return "Sharing apps needs a desktop whose windows Tavrin can capture.";
}

}  // namespace

void requireCapture() {
  if (!platform().system->captureSupported()) throw HelperError(captureUnsupportedMessage());
  if (!platform().screenCapture->preflightAccess()) throw HelperError("permission:screen");
}

Json captureReply(const Json& request, bool elements, const RecordHook& onRecord) {
  std::int32_t pid = pidArg(request);
  requireCapture();

  double maxEdge = num(argument(request, "maxEdge")).value_or(defaultMaxEdge);
  CaptureRegion region = captureRectFor(pid);
  CapturedPicture picture = captureImage(pid, region.rect, maxEdge);
  double quality = num(argument(request, "quality")).value_or(defaultQuality);

  Json reply = {
      {"imageBase64", jpegBase64(picture.image, quality)},
      {"mimeType", "image/jpeg"},
      {"width", picture.width},
      {"height", picture.height},
      {"rect", rectJSON(region.rect)},
      {"main", rectJSON(region.window.frame)},
      {"title", region.window.title ? Json(*region.window.title) : Json(nullptr)},
  };
  if (!elements) return reply;

  CollectedElements collected = collectElements(pid, region.rect, elementLimit, elementBudgetSeconds, onRecord);
  reply["elements"] = std::move(collected.elements);
  reply["elementsTruncated"] = collected.truncated;
  reply["menus"] = menuTitles(pid);
  return reply;
}

Json captureCommand(const Json& request) { return captureReply(request, flag(argument(request, "elements")) != false); }

}  // namespace tavrin

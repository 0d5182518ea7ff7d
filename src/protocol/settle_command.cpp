// `settle`: waits until the app's windows have not been repainted and the
// app has sent no accessibility event for a while, or until a condition on
// one of its controls holds, within a limit; says which came first and how
// long it took. Nothing is sent to the app.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "accessibility/control_references.h"
#include "accessibility/element_attributes.h"
#include "accessibility/element_collection.h"
#include "base/helper_error.h"
#include "capture/capture_geometry.h"
#include "capture/window_capture.h"
#include "platform/platform.h"
#include "protocol/arguments.h"
#include "protocol/branches.h"
#include "protocol/capture_reply.h"

namespace tavrin {

namespace {

constexpr double pollSeconds = 0.05;
constexpr double defaultQuietMs = 300;
constexpr double defaultTimeoutMs = 3000;
constexpr double maxTimeoutMs = 30000;
// Small enough to take at every look, large enough that a control that
// changes shows.
constexpr double lookEdge = 96;
// A text caret's blink, averaged into so small a picture, stays under it.
constexpr int pixelTolerance = 16;

// The app's windows as a small picture, with where they lie.
struct Look {
  Rect rect;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> pixels;  // BGRX rows, packed
};

Look lookAt(std::int32_t pid) {
  const CaptureRegion region = captureRectFor(pid);
  const CapturedPicture picture = captureImage(pid, region.rect, lookEdge);
  Look look{region.rect, picture.width, picture.height, {}};
  const std::size_t row = std::size_t(picture.width) * 4;
  look.pixels.resize(row * std::size_t(picture.height));
  for (std::int64_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* from = picture.image.pixels.get() + std::size_t(y) * picture.image.bytesPerRow;
    std::copy(from, from + row, look.pixels.begin() + std::ptrdiff_t(std::size_t(y) * row));
  }
  return look;
}

bool alike(const Look& a, const Look& b) {
  if (a.rect != b.rect || a.width != b.width || a.height != b.height) return false;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (std::abs(int(a.pixels[i]) - int(b.pixels[i])) > pixelTolerance) return false;
  }
  return true;
}

// What `until` asks of the control its ref names.
struct Condition {
  std::string ref;
  enum class Kind { gone, value, state } kind = Kind::gone;
  std::string wanted;  // the value, or the state's name
};

constexpr std::array<std::string_view, 6> states{"focused", "unfocused", "enabled", "disabled", "checked", "unchecked"};

Condition conditionOf(const Json& until) {
  if (!until.is_object()) throw HelperError("until needs a ref, with gone, value or state.");
  const std::optional<std::string> ref = text(argument(until, "ref"));
  if (!ref) throw HelperError("until needs a ref, with gone, value or state.");
  if (flag(argument(until, "gone")) == true) return {*ref, Condition::Kind::gone, ""};
  if (std::optional<std::string> wanted = textOrNumber(argument(until, "value"))) {
    return {*ref, Condition::Kind::value, *wanted};
  }
  if (std::optional<std::string> state = text(argument(until, "state"))) {
    if (std::ranges::find(states, *state) != states.end()) return {*ref, Condition::Kind::state, *state};
    throw HelperError("Unknown state \"" + *state + "\". States: focused, unfocused, enabled, disabled, checked, unchecked.");
  }
  throw HelperError("until needs a ref, with gone, value or state.");
}

bool holds(std::int32_t pid, const Condition& condition) {
  const Element element = controlAfresh(pid, condition.ref);
  const bool there = element && controlIdentity(element).has_value();
  switch (condition.kind) {
    case Condition::Kind::gone: return !there;
    case Condition::Kind::value: return there && axString(element, "AXValue").value_or("") == condition.wanted;
    case Condition::Kind::state: {
      if (!there) return false;
      const std::string& state = condition.wanted;
      if (state == "focused" || state == "unfocused") {
        return (axAttribute(element, "AXFocused") == AXValue(true)) == (state == "focused");
      }
      if (state == "enabled" || state == "disabled") {
        return (axAttribute(element, "AXEnabled") != AXValue(false)) == (state == "enabled");
      }
      return (axString(element, "AXValue").value_or("0") == "1") == (state == "checked");
    }
  }
  return false;
}

// The app's accessibility events, counted while this lives when `wanted`.
class EventsHeard {
 public:
  EventsHeard(std::int32_t pid, bool wanted) {
    if (!wanted) return;
    Accessibility& ax = *platform().accessibility;
    const Element application = ax.applicationElement(pid);
    ax.setMessagingTimeout(application, 0.5f);
    listening_ = ax.listenForEvents(application);
  }
  ~EventsHeard() {
    if (listening_) platform().accessibility->stopListening();
  }
  EventsHeard(const EventsHeard&) = delete;
  EventsHeard& operator=(const EventsHeard&) = delete;

  std::uint64_t count() const { return listening_ ? platform().accessibility->eventsHeard() : 0; }

 private:
  bool listening_ = false;
};

double milliseconds(const Json* value, double fallback) {
  const std::optional<double> given = num(value);
  return given && std::isfinite(*given) ? std::clamp(*given, 0.0, maxTimeoutMs) : fallback;
}

}  // namespace

Json settleCommand(const Json& request) {
  const std::int32_t pid = pidArg(request);
  const double quietMs = milliseconds(argument(request, "quietMs"), defaultQuietMs);
  const double timeoutMs = milliseconds(argument(request, "timeoutMs"), defaultTimeoutMs);
  std::optional<Condition> condition;
  if (const Json* until = argument(request, "until"); until != nullptr && !until->is_null()) {
    condition = conditionOf(*until);
  }
  requireCapture();

  Clock& clock = *platform().clock;
  const WallTime start = clock.now();
  const auto elapsedMs = [&] { return (clock.now() - start) * 1000; };
  const auto ended = [&](const char* reason) {
    return Json{{"reason", reason}, {"elapsedMs", std::llround(elapsedMs())}};
  };
  const EventsHeard events(pid, !condition);
  Look last = lookAt(pid);
  std::uint64_t heard = events.count();
  WallTime quietSince = clock.now();
  for (;;) {
    if (condition && holds(pid, *condition)) return ended("condition");
    if (!condition && (clock.now() - quietSince) * 1000 >= quietMs) return ended("quiet");
    if (elapsedMs() >= timeoutMs) return ended("timeout");
    clock.sleepMicroseconds(std::uint64_t(pollSeconds * 1e6));
    Look now = lookAt(pid);
    const std::uint64_t heardNow = events.count();
    if (!alike(now, last) || heardNow != heard) quietSince = clock.now();
    last = std::move(now);
    heard = heardNow;
  }
}

}  // namespace tavrin

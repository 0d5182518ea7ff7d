#include "apps/window_inventory.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/platform.h"

namespace tavrin {

namespace {

// The pointer refers into the description and is valid only while that object lives unchanged;
// null means the key is missing.
const Json* member(const Json& description, const char* key) {
  auto found = description.find(key);
  return found == description.end() ? nullptr : &*found;
}

// A number truncated to an integer type, or absent when it is not a number
// or does not fit.
template <class Integer>
std::optional<Integer> integerValue(const Json* value) {
  using Limits = std::numeric_limits<Integer>;
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // Unsigned values have to be tested first, because the library's is_number_integer is true for
  // them too, and one above the signed 64-bit maximum would be misread there.
  if (value->is_number_unsigned()) {
    auto number = value->get<std::uint64_t>();
    if (!std::in_range<Integer>(number)) return std::nullopt;
    return static_cast<Integer>(number);
  }
  if (value->is_number_integer()) {
    auto number = value->get<std::int64_t>();
    if (!std::in_range<Integer>(number)) return std::nullopt;
    return static_cast<Integer>(number);
  }
  // The fraction is dropped before the range check, so -0.5 becomes zero and fits an unsigned
  // type. For int32_t the upper bound is 2 to the 31st, excluded: 2147483647.9 passes as
  // 2147483647 and 2147483648.0 does not. A NaN fails both comparisons and is refused, which keeps
  // the cast below defined.
  double number = std::trunc(value->get<double>());
  // The first double past the type's range is max + 1, a power of two and exact.
  if (!(number >= static_cast<double>(Limits::min()) && number < std::ldexp(1.0, Limits::digits))) return std::nullopt;
  return static_cast<Integer>(number);
}

std::optional<Rect> rectValue(const Json* value) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  Rect rect;
  // All four members must be numbers, integer or floating; one missing member rejects the whole
  // rectangle rather than leaving a zero in it.
  for (auto [key, field] : {std::pair{"x", &rect.x}, {"y", &rect.y}, {"width", &rect.width}, {"height", &rect.height}}) {
    const Json* number = member(*value, key);
    if (number == nullptr || !number->is_number()) return std::nullopt;
    *field = number->get<double>();
  }
  return rect;
}

struct OwnedWindow {
  std::int32_t ownerPid;
  AppWindow window;
};

std::optional<OwnedWindow> windowOf(const Json& description) {
  if (!description.is_object()) return std::nullopt;
  auto ownerPid = integerValue<std::int32_t>(member(description, windowKey::ownerPid));
  if (!ownerPid) return std::nullopt;
  auto frame = rectValue(member(description, windowKey::bounds));
  if (!frame) return std::nullopt;

  AppWindow window;
  window.frame = *frame;
  // A layer that is missing or does not fit counts as 0, the ordinary layer, so such a window can
  // still become a main window.
  window.layer = integerValue<std::int64_t>(member(description, windowKey::layer)).value_or(0);
  const Json* alpha = member(description, windowKey::alpha);
  // Without a numeric alpha the window is taken as fully opaque and kept.
  window.alpha = alpha != nullptr && alpha->is_number() ? alpha->get<double>() : 1.0;
  window.id = integerValue<std::uint32_t>(member(description, windowKey::number)).value_or(0);
  // Written as negations so that a size or opacity that is not a number is skipped too.
  if (!(frame->width >= 8) || !(frame->height >= 8) || !(window.alpha > 0.01)) return std::nullopt;
  const Json* name = member(description, windowKey::name);
  if (name != nullptr && name->is_string()) window.title = name->get<std::string>();
  return OwnedWindow{*ownerPid, std::move(window)};
}

// Each listed window in turn, from one read of the window server's list.
template <class Take>
void forEachWindow(Take take) {
  // The loop reads from this local copy, so the list outlives every description passed to
  // windowOf. An absent list or one that is not an array yields no windows, which callers cannot
  // tell from an empty screen.
  std::optional<Json> list = platform().windowServer->onScreenWindowDescriptions();
  if (!list || !list->is_array()) return;
  for (const Json& description : *list) {
    if (auto owned = windowOf(description)) take(std::move(*owned));
  }
}

}  // namespace

std::vector<AppWindow> windowsOf(std::int32_t pid) {
  std::vector<AppWindow> windows;
  forEachWindow([&](OwnedWindow owned) {
    if (owned.ownerPid == pid) windows.push_back(std::move(owned.window));
  });
  return windows;
}

WindowsByOwner windowsByOwner() {
  WindowsByOwner byOwner;
  // Windows are appended as they come, so each owner's vector keeps the front-to-back order that
  // mainWindowAmong relies on for ties.
  forEachWindow([&](OwnedWindow owned) { byOwner[owned.ownerPid].push_back(std::move(owned.window)); });
  return byOwner;
}

std::optional<std::int32_t> ownerOfWindowAt(Point at) {
  std::optional<std::int32_t> owner;
  forEachWindow([&](OwnedWindow owned) {
    if (!owner && contains(owned.window.frame, at)) owner = owned.ownerPid;
  });
  return owner;
}

std::optional<AppWindow> mainWindowOf(std::int32_t pid) { return mainWindowAmong(windowsOf(pid)); }

std::optional<AppWindow> mainWindowAmong(const std::vector<AppWindow>& windows) {
  std::optional<AppWindow> main;
  for (const AppWindow& window : windows) {
    if (window.layer != 0 || !(window.frame.width >= 120) || !(window.frame.height >= 80)) continue;
    // The comparison is strict, so of two windows with equal area the earlier one, nearer the
    // front, stays: 400 by 300 is not replaced by a later 300 by 400.
    if (!main || window.frame.width * window.frame.height > main->frame.width * main->frame.height) main = window;
  }
  return main;
}

}  // namespace tavrin

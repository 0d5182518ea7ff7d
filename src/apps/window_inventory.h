// The on-screen windows of one application, or of all, and an app's main
// window, read afresh from the window server's list on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/geometry.h"

namespace tavrin {

struct AppWindow {
  std::uint32_t id = 0;  // the window number; 0 when the server gave none
  Rect frame;            // screen points, global space
  std::int64_t layer = 0;
  std::optional<std::string> title;
  double alpha = 1.0;
};

// The process's windows at least 8 by 8 points and more than 1% opaque,
// front to back. Descriptions of an unexpected shape are skipped.
std::vector<AppWindow> windowsOf(std::int32_t pid);
// The same for every process, keyed by its pid, from one read of the list.
using WindowsByOwner = std::unordered_map<std::int32_t, std::vector<AppWindow>>;
WindowsByOwner windowsByOwner();

// The process whose listed window is frontmost at `at`; absent where none is.
std::optional<std::int32_t> ownerOfWindowAt(Point at);

// The largest ordinary window (layer 0) of at least 120 by 80 points; the
// frontmost one among equals.
std::optional<AppWindow> mainWindowOf(std::int32_t pid);
// The same, among windows already listed by `windowsOf`.
std::optional<AppWindow> mainWindowAmong(const std::vector<AppWindow>& windows);

}  // namespace tavrin

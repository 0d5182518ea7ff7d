// The window-list seam: the on-screen windows of every process, and window levels.
//
// The list comes as loose descriptions, the way window servers hand them out,
// so that the inventory alone decides what a usable description is.
//
// Threading: called on the request queue only.
#pragma once

#include <cstdint>
#include <optional>

#include "base/json.h"

namespace tavrin {

// Keys of one window description. Each may be missing or of another type.
namespace windowKey {
inline constexpr const char* ownerPid = "ownerPid";  // number
inline constexpr const char* bounds = "bounds";      // {"x","y","width","height"} in screen points
inline constexpr const char* layer = "layer";        // number; 0 for ordinary windows
inline constexpr const char* alpha = "alpha";        // number, 0 to 1
inline constexpr const char* number = "number";      // number: the window id
inline constexpr const char* name = "name";          // string
}  // namespace windowKey

class WindowServer {
 public:
  virtual ~WindowServer() = default;

  // The on-screen windows, desktop elements excluded, front to back: a JSON
  // array of descriptions; absent when the window server gives no list.
  virtual std::optional<Json> onScreenWindowDescriptions() = 0;

  // The window level of the main menu (menu bars, docks), compared with a
  // window's layer.
  virtual std::int64_t mainMenuWindowLevel() = 0;
};

}  // namespace tavrin

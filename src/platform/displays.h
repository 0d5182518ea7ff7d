// The display seam: which displays there are and where they lie, in screen
// points of the global display space.
//
// Threading: called on the request queue only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.h"

namespace tavrin {

using DisplayId = std::uint32_t;

class Displays {
 public:
  virtual ~Displays() = default;

  // Up to `maxDisplays` displays that are on, possibly none; absent when the
  // query fails.
  virtual std::optional<std::vector<DisplayId>> activeDisplays(std::uint32_t maxDisplays) = 0;
  // Up to `maxDisplays` displays whose bounds contain the point, possibly none;
  // absent when the query fails.
  virtual std::optional<std::vector<DisplayId>> displaysWithPoint(Point point, std::uint32_t maxDisplays) = 0;
  // The display whose top-left corner is the origin of the global space.
  virtual DisplayId mainDisplay() = 0;
  virtual Rect displayBounds(DisplayId display) = 0;
};

}  // namespace tavrin

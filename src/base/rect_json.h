// A rectangle as replies carry it: {"x", "y", "width", "height"}, its top
// left corner and its size.
#pragma once

#include "base/geometry.h"
#include "base/json.h"

namespace tavrin {

Json rectJSON(const Rect& rect);

}  // namespace tavrin

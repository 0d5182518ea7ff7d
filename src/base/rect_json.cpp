/*
 * Copies a rectangle's four fields, unrounded, into a JSON object.
 */
#include "base/rect_json.h"

namespace tavrin {

Json rectJSON(const Rect& rect) {
  return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

}  // namespace tavrin

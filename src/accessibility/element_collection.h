// The labelled controls of one application that lie inside a screen
// rectangle, as a short flat list for the assistant to read: each with a plain
// role word, a name, its centre and size, and a few state flags.
//
// The walk is breadth-first over all the application's windows together and
// bounded four ways: the number of records, 4001 elements taken, depth 30
// (examined but not entered) and a time budget checked before each element,
// so a call can run past its budget by one element's reads, each bounded by
// the 0.5 s messaging timeout it sets on the application.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/geometry.h"
#include "base/json.h"

namespace tavrin {

struct CollectedElements {
  // Records {"role", "name", "x", "y", "width", "height"}, x and y being the
  // frame's centre in screen points; "value", "disabled": true and
  // "focused": true where they apply. Names are cut to 120 characters and
  // values to 80.
  Json elements = Json::array();
  // Whether the list may miss controls: the walk stopped before it had seen
  // every element in reach, the app's windows could not be read at all (no
  // accessibility, or no answer within the messaging timeout), or the
  // platform's reads lost some of them (the app stopped answering).
  bool truncated = false;
};

// Nothing, not truncated, without the Accessibility permission; nothing,
// truncated, when the app's windows cannot be read. `budget` is in seconds
// of wall-clock time.
CollectedElements collectElements(std::int32_t pid, const Rect& within, std::size_t limit = 400, double budget = 1.2);

}  // namespace tavrin

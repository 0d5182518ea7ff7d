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
#include <functional>
#include <optional>
#include <string>

#include "base/geometry.h"
#include "base/json.h"
#include "platform/accessibility.h"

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

// Shown each record as it is made, with the element it stands for.
using RecordHook = std::function<void(const Element& element, Json& record)>;

// Nothing, not truncated, without the Accessibility permission; nothing,
// truncated, when the app's windows cannot be read. `budget` is in seconds
// of wall-clock time.
CollectedElements collectElements(std::int32_t pid, const Rect& within, std::size_t limit = 400, double budget = 1.2,
                                  const RecordHook& onRecord = {});

// The role word and name a record would give the element; absent for a
// role no record has.
struct ControlIdentity {
  std::string role;
  std::string name;
  bool operator==(const ControlIdentity&) const = default;
};
std::optional<ControlIdentity> controlIdentity(const Element& element);

}  // namespace tavrin

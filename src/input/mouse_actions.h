// The pointer actions: each is a fixed, timed sequence of synthetic mouse
// events. Runs on the request queue and holds it for the whole sequence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "platform/events.h"

namespace tavrin {

// One pointer move, no pause.
void moveMouse(Point to, EventFlags modifiers);
// "right" (exactly) clicks the right button, anything else the left; the
// count is bounded to 1..3 (a double click has click states 1 then 2).
void click(Point at, const std::string& button, std::int64_t clicks, const std::vector<std::string>& modifiers);
// Left button, 16 intermediate points whatever the distance.
void drag(Point from, Point to, const std::vector<std::string>& modifiers);
// Each step of a scroll holds the request queue for 18 ms, so one scroll
// moves at most this many lines (3.6 s): a larger amount would hold the
// queue for as long as it asks, up to 447 days, and nothing can cancel it.
inline constexpr std::int64_t maxScrollLines = 200;

// One line per step on each axis whose amount is not 0; the larger amount,
// at most `maxScrollLines`, sets the number of steps.
void scroll(Point at, std::int32_t dx, std::int32_t dy, const std::vector<std::string>& modifiers);

}  // namespace tavrin

// Turning one input line into a request: what counts as a JSON object, and
// the limits a request must keep for its reply to be written.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace tavrin {

// Deeper than this, a request is refused: writing JSON back recurses once a
// level, and no command reads anything nested more than two levels down.
inline constexpr std::size_t maxRequestDepth = 100;

// The line's JSON object, or nothing when the line is not one. A number too
// large for a double is read as null, and an escaped surrogate without its
// other half as U+FFFD, so that the rest of the request (its id above all)
// still counts.
std::optional<Json> parseRequest(std::string_view line);

// Whether arrays and objects nest more than `levels` deep somewhere in the
// value (a flat array is one level). Walks without recursion.
bool nestsDeeperThan(const Json& value, std::size_t levels);

}  // namespace tavrin

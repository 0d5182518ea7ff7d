// Reading request arguments leniently: a value of the wrong kind counts as
// absent, and so do a missing key and null. Only the readers that name a
// message refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "base/json.h"

namespace tavrin {

// The value under `key`; null when the key is missing or its value is null.
const Json* argument(const Json& request, std::string_view key);

// A JSON number, a boolean (1 or 0), or a string that strtod reads whole in
// the C locale (no leading white space, nothing after the number).
std::optional<double> num(const Json* value);
// `num` rounded half away from zero, absent outside the 32-bit signed range.
std::optional<std::int32_t> int32(const Json* value);
// `num` truncated toward zero. Not-a-number counts as 0, and values beyond
// the 64-bit range saturate at its ends.
std::optional<std::int64_t> count(const Json* value);
// true or false, or a number equal to 1 or 0.
std::optional<bool> flag(const Json* value);
std::optional<std::string> text(const Json* value);
// A string as it is, or a number as the text a value control shows for it
// (`numberText`).
std::optional<std::string> textOrNumber(const Json* value);
// An array whose every element is a string.
std::optional<std::vector<std::string>> textList(const Json* value);

// Both coordinates as finite numbers, or "A position needs x and y.".
Point point(const Json* x, const Json* y);
// The target application of a request; "pid is required." or
// "The app is no longer running." otherwise.
std::int32_t pidArg(const Json& request);

}  // namespace tavrin

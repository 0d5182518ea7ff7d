// The id of a request as the parent wrote it. A number goes back as its own
// text: read as a double, 2^64 would come back as 1.8446744073709552e+19, -0
// as 0 and 1e2 as 100.0, and the parent could not match them to what it sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The text of the value of the object's member "id" (the last one, as the
// JSON reader keeps the last of equal keys) when that value is a number;
// nothing otherwise. `line` must hold one well-formed JSON object.
std::optional<std::string> idNumberText(std::string_view line);

}  // namespace tavrin

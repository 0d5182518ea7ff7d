// What goes on standard output: every line is compact JSON followed by a line
// feed, given whole to the one line writer (output_lines.h), so lines from
// the request queue and from the main thread never mix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "protocol/output_lines.h"

namespace tavrin {

// The object as one line of compact JSON, without the line feed; absent when
// JSON cannot carry it (a number that is not finite). Text that is not valid
// UTF-8 is written with replacement characters. A non-empty `idText` is
// written as it is for the value of the member "id".
std::optional<std::string> compactJson(const Json& object, std::string_view idText = {});

// compactJson, then writeLine; an object JSON cannot carry is dropped.
void emit(const Json& object);

}  // namespace tavrin

// The one writer of standard output. Every line is compact JSON followed by a
// line feed, written whole under `outputLock`, so lines from the request
// queue and from the main thread never mix.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tavrin {

// The object as one line of compact JSON, without the line feed; absent when
// JSON cannot carry it (a number that is not finite). Text that is not valid
// UTF-8 is written with replacement characters. A non-empty `idText` is
// written as it is for the value of the member "id".
std::optional<std::string> compactJson(const Json& object, std::string_view idText = {});

// Writes the bytes, then the line feed, unbuffered and under `outputLock`, so
// the line is complete on the output when this returns. A closed output
// loses the line silently. Any thread.
void writeLine(std::string_view json);

// Called, after the line is given up, when a write finds that nobody reads
// the output any more: the parent went away. Set once at start-up.
void onOutputReaderGone(std::function<void()> action);

// compactJson, then writeLine; an object JSON cannot carry is dropped.
void emit(const Json& object);

// Where lines go: standard output unless set otherwise before the first line.
void setOutputDescriptor(int fd);

}  // namespace tavrin

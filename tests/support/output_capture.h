// In-process tests read what the helper writes: its output descriptor is the
// write end of a pipe whose read end is here.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace tavrin::testing {

// The lines written so far and not yet taken, without their line feeds.
// Waits for nothing: call it once the writers are done.
std::vector<std::string> takeOutputLines();

// Each request line is accepted as if read from standard input; returns the
// lines written once the request queue has answered them all.
std::vector<Json> exchange(const std::vector<std::string>& requestLines);

}  // namespace tavrin::testing

// What a shell command prints, for tests that check our work against the
// desktop's own tools (xwininfo, xrandr, xmodmap, xkbcomp).
#pragma once

#include <string>

namespace tavrin::testing {

// The command's standard output; empty when it could not be run.
std::string commandOutput(const std::string& command);

}  // namespace tavrin::testing

// The applications the parent can work with: ordinary apps with a main window
// on screen, never this process or its parent.
#pragma once

#include <string>

#include "base/json.h"
#include "platform/workspace.h"

namespace tavrin {

// The bundle identifier; else the executable's file name; else "pid-<pid>".
std::string appId(const RunningApplication& app);

// One entry per listed app, in the platform's order: pid, id, name, title
// (null when untitled), bounds of the main window, frontmost.
Json listApps();

}  // namespace tavrin

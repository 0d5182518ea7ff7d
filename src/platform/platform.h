// The services of the operating system that the core uses, gathered in one
// place and set once at start-up, before any request is read.
#pragma once

#include <functional>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/displays.h"
#include "platform/events.h"
#include "platform/run_loop.h"
#include "platform/screen_capture.h"
#include "platform/system_info.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace tavrin {

struct Platform {
  Accessibility* accessibility = nullptr;
  EventServices* events = nullptr;
  WindowServer* windowServer = nullptr;
  Displays* displays = nullptr;
  Workspace* workspace = nullptr;
  ScreenCapture* screenCapture = nullptr;
  SystemInfo* system = nullptr;
  Clock* clock = nullptr;
  RunLoop* runLoop = nullptr;
  // Called once when the input has ended, right before the process exits,
  // on the thread that read the input: puts back what the desktop must not
  // be left with. May be empty.
  std::function<void()> beforeExit;
  // Called on the request queue right before each request is handled: a
  // backend whose calls may wait on another process starts the request's
  // time budget there. May be empty.
  std::function<void()> requestStarting;
  // Called on the request queue right after each request is handled,
  // whatever its outcome, before its reply is written: a backend puts back
  // what the request left open. May be empty.
  std::function<void()> requestEnded;
};

// The installed platform. Backends outlive every use of it.
const Platform& platform();
void installPlatform(const Platform& services);
// Whether installPlatform has returned: a thread that may run before then
// (the one ending the process) asks this before it touches the platform.
bool platformInstalled();

}  // namespace tavrin

// The running applications of an X11 desktop: the processes that own the
// window manager's clients (_NET_CLIENT_LIST), activation through the window
// manager (_NET_ACTIVE_WINDOW), and any other process connected to the
// display as one that has no windows to show. A process with no connection
// to the display (a daemon, a shell, init) and this process itself are no
// applications.
//
// Activation policy: regular for a process owning a normal or dialog window
// (or one of no type) that the task bar shows; accessory for one whose
// managed windows are all of another kind (utilities, docks, windows kept
// off the task bar); prohibited for a client of the display without managed
// windows.
// See docs/linux-desktop.md for how each field is read.
#pragma once

#include <X11/Xlib.h>

#include "platform/workspace.h"

namespace tavrin::x11 {

// Asks the window manager to make `window`, a client of its, the active
// window (raised and focused).
void requestActivation(Window window);
// Asks the window's client to close it (WM_DELETE_WINDOW), as its close
// button does.
void requestClose(Window window);

class X11Workspace final : public Workspace {
 public:
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
  std::optional<std::int32_t> frontmostApplicationPid() override;

  // Maps back every iconified window of the app.
  void unhide(std::int32_t pid) override;
  // The window manager decides; the options have no X counterpart.
  void activate(std::int32_t pid, ActivationOptions options) override;

  std::int32_t currentProcessId() override;
  std::int32_t parentProcessId() override;
};

}  // namespace tavrin::x11

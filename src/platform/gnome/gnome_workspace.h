// The running applications of a GNOME desktop: the processes that own the
// shell's windows, activated through the shell. A process with no window
// (a daemon, a shell, this process) is no application: on Wayland nothing
// tells which processes are the compositor's clients.
//
// Activation policy: regular for a process owning a normal or dialog window
// that the task bar shows; accessory for one whose windows are all of
// another kind.
#pragma once

#include "platform/workspace.h"

namespace tavrin::gnome {

class GnomeWorkspace final : public Workspace {
 public:
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
  std::optional<std::int32_t> frontmostApplicationPid() override;

  // Brings back every minimized window of the app.
  void unhide(std::int32_t pid) override;
  // The shell focuses and raises the app's topmost window, unminimized;
  // the options have no GNOME counterpart.
  void activate(std::int32_t pid, ActivationOptions options) override;

  std::int32_t currentProcessId() override;
  std::int32_t parentProcessId() override;
};

}  // namespace tavrin::gnome

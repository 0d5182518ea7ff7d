// The windows and monitors of a GNOME desktop as the shell sees them, in the
// global display space: its origin is the top-left corner of the primary
// monitor, where the shell's stage may put it elsewhere.
//
// Threading: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"

namespace tavrin::gnome {

enum class WindowType { normal, dialog, utility, menu, tooltip, notification, dock, desktop, other };

struct ShellWindow {
  std::uint64_t id = 0;
  std::int32_t pid = 0;  // 0 when the shell does not know it
  std::string title;
  std::optional<std::string> wmClass;   // on Wayland, the app id the client gave
  std::optional<std::string> gtkAppId;  // GTK's application id
  std::optional<std::string> desktopId;  // the desktop entry the shell matched, without ".desktop"
  std::optional<std::string> appName;    // that entry's name
  Rect frame;   // what the user sees as the window
  Rect buffer;  // the surface, client-side shadow included
  WindowType type = WindowType::other;
  bool focused = false;
  bool minimized = false;
  bool shown = false;  // on screen now: mapped, on the current workspace, not minimized
  bool skipTaskbar = false;
};

struct ShellMonitor {
  Rect bounds;
  double scale = 1;
  bool primary = false;
};

struct ShellState {
  std::vector<ShellWindow> windows;  // front to back
  std::vector<ShellMonitor> monitors;
  Point stageOrigin;  // where the global space's origin lies on the shell's stage
};

// From the extension's answer; throws PlatformError when it cannot be read.
ShellState shellStateFromJson(std::string_view json);

// Read from the shell now; on the thread that handles requests, once they
// are marked, kept as the request's last reading.
ShellState currentShellState();

// Marks the start of a request on the thread that handles it: its readings
// are its own from here.
void startRequestReadings();
// The request's last reading, for what belongs with it (the monitors the
// window list was laid out on, the capture of the windows just listed);
// read now when the request made none.
ShellState shellStateOfThisRequest();

// Whether the window stands for its app: one the user works in, as the task
// bar shows.
bool isAppWindow(const ShellWindow& window);

}  // namespace tavrin::gnome

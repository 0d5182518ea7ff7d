// The desktop entry that stands for a running app, found in the XDG data
// directories the way launchers and task bars match running windows.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

// The X window class (WM_CLASS): the instance and the class name.
struct WindowClass {
  std::string instance;
  std::string name;
};

struct DesktopEntry {
  std::string id;    // the desktop file id without ".desktop", e.g. "org.xfce.mousepad"
  std::string name;  // its localized Name; may be empty

  bool operator==(const DesktopEntry&) const = default;
};

// The entry named after the toolkit's application id; else the one whose
// StartupWMClass is the window class, then the instance; else the one named
// after the instance, the class, the class in lower case; else the one whose
// Exec runs a program named like the instance. Absent when none is found.
std::optional<DesktopEntry> desktopEntryFor(const std::optional<std::string>& applicationId,
                                            const std::optional<WindowClass>& windowClass);

}  // namespace tavrin

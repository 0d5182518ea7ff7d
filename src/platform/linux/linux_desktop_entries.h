// An application's display name from its desktop entry, found in the XDG
// data directories the way launchers and task bars match running windows.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

// The X window class (WM_CLASS): the instance and the class name.
struct WindowClass {
  std::string instance;
  std::string name;
};

// The localized Name of the desktop entry that stands for an app: the entry
// named after the toolkit's application id; else the one whose
// StartupWMClass is the window class; else the one named after the window
// class (as given, then in lower case). Absent when none is found.
std::optional<std::string> desktopEntryName(const std::optional<std::string>& applicationId,
                                            const std::optional<WindowClass>& windowClass);

}  // namespace tavrin

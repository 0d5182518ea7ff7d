// Which id and display name a running app goes by on a Linux desktop, from
// what its windows and process say about it.
//
// The id, in this order:
// 1. the toolkit's application id (GTK's _GTK_APPLICATION_ID);
// 2. the executable's file name, when the window class names that program
//    (xterm, "xterm"/"XTerm"): what users know a native program by, where a
//    desktop entry's file name may carry a packager's prefix (debian-xterm);
// 3. the id of the app's desktop entry (libreoffice-writer for soffice.bin);
// 4. the window class's instance, the name the program was started under:
//    an app run by an interpreter is known by it (its script's prgname),
//    never by the interpreter, and the class may be a toolkit's default;
// 5. when the window class is one a toolkit gives all its apps (Python's
//    Tk: "tk", "Tk"; GTK 4 on Wayland: "GTK Application"), the file name of
//    the script the process runs;
// 6. absent: the caller falls back to the executable's file name.
// The name: the desktop entry's Name; else the window class part that spells
// the id (the class's spelling first, "XTerm" for xterm); else, unless the
// class is a toolkit's shared one, the class when it spells the instance in
// other letter case, else the instance; else absent (the caller takes the id).
#pragma once

#include <optional>
#include <string>

#include "platform/linux/linux_desktop_entries.h"

namespace tavrin {

// What is known of a running app; any of it may be missing.
struct AppFacts {
  std::optional<std::string> toolkitId;
  std::optional<WindowClass> windowClass;
  std::optional<std::string> executablePath;
  std::optional<std::string> scriptPath;   // the file an interpreter runs
  std::optional<DesktopEntry> entry;       // found by desktopEntryFor
};

struct AppIdentity {
  std::optional<std::string> id;
  std::optional<std::string> name;

  bool operator==(const AppIdentity&) const = default;
};

AppIdentity appIdentity(const AppFacts& app);

// Whether a toolkit gives this window class to all its apps, so that only
// the script the process runs tells them apart (its `scriptPath` is needed).
bool isShared(const WindowClass& windowClass);

}  // namespace tavrin

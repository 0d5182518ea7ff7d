// Which id and name a running app goes by on Linux, from its toolkit's
// application id, its window class, its executable, the script it runs and
// its desktop entry.
#include <gtest/gtest.h>

#include "platform/linux/linux_app_identity.h"

namespace tavrin {
namespace {

TEST(AppIdentity, IdAndNameFromWhatTheAppTellsAboutItself) {
  // An interpreter's file name says nothing about the app it runs, so the rows using this path
  // must find the id in the toolkit's id, the class, the script or the entry, or leave it unset.
  const std::optional<std::string> python = "/usr/bin/python3.11";
  const std::optional<std::string> noScript;
  const std::optional<DesktopEntry> noEntry;
  struct Case {
    const char* name;
    // Filled in the order toolkit id, window class, executable, script, desktop entry; a
    // WindowClass gives the instance first, then the class.
    AppFacts app;
    // Id first, then name. The two are settled separately: xterm takes its id from the executable
    // but its name from the entry, and a script gives an id with no name. Both unset means that
    // the window told nothing usable.
    AppIdentity expected;
  };
  // The rows fix an order of precedence. A toolkit id wins; next comes the executable's file name
  // if the instance or the class matches it, as "firefox-esr" matches the class though the
  // instance is "Navigator"; "soffice.bin" matches neither, so the entry's id is taken. Without an
  // entry the instance serves, less the number Tk adds, so "notes #2" gives "notes", and an empty
  // instance gives way to the class. Classes shared by many apps, "Tk" and "GTK Application", are
  // passed over for the script's file name without its directories.
  const Case cases[] = {
      {"the toolkit's id first",
       {"org.xfce.mousepad", WindowClass{"mousepad", "Mousepad"}, "/usr/bin/mousepad", noScript,
        DesktopEntry{"org.xfce.mousepad", "Mousepad"}},
       {"org.xfce.mousepad", "Mousepad"}},
      {"a native program keeps its file name over its entry's",
       {std::nullopt, WindowClass{"xterm", "XTerm"}, "/usr/bin/xterm", noScript,
        DesktopEntry{"debian-xterm", "XTerm"}},
       {"xterm", "XTerm"}},
      {"the program named by the class alone",
       {std::nullopt, WindowClass{"Navigator", "firefox-esr"}, "/usr/lib/firefox-esr/firefox-esr", noScript, noEntry},
       {"firefox-esr", "firefox-esr"}},
      {"a program the class does not name: the entry",
       {std::nullopt, WindowClass{"libreoffice", "libreoffice-writer"}, "/usr/lib/libreoffice/program/soffice.bin",
        noScript, DesktopEntry{"libreoffice-writer", "LibreOffice Writer"}},
       {"libreoffice-writer", "LibreOffice Writer"}},
      {"an interpreter without entry: the instance, spelt as the class",
       {std::nullopt, WindowClass{"tavrin-fixture", "Tavrin-fixture"}, python, "tests/fixture-app.py", noEntry},
       {"tavrin-fixture", "Tavrin-fixture"}},
      {"Tk's shared class: the script",
       {std::nullopt, WindowClass{"tk", "Tk"}, python, "/home/u/notes.py", noEntry}, {"notes.py", std::nullopt}},
      {"a second Tk app on the display: the script too",
       {std::nullopt, WindowClass{"tk #2", "Tk"}, python, "todo.py", noEntry}, {"todo.py", std::nullopt}},
      {"GTK 4's class for a window of no application on Wayland: the script",
       {std::nullopt, WindowClass{"GTK Application", "GTK Application"}, python, "tests/e2e/input-window.py", noEntry},
       {"input-window.py", std::nullopt}},
      {"Tk's shared class and no script: left to the executable",
       {std::nullopt, WindowClass{"tk", "Tk"}, python, noScript, noEntry}, {std::nullopt, std::nullopt}},
      {"a Tk app of its own class, numbered by Tk",
       {std::nullopt, WindowClass{"notes #2", "Notes"}, python, "notes.py", noEntry}, {"notes", "Notes"}},
      {"an empty instance: the class",
       {std::nullopt, WindowClass{"", "Solo"}, python, noScript, noEntry}, {"Solo", "Solo"}},
      {"a toolkit id without entry is named by the class",
       {"org.example.Tool", WindowClass{"tool", "Tool"}, python, noScript, noEntry}, {"org.example.Tool", "Tool"}},
      {"an entry without a name",
       {std::nullopt, WindowClass{"viewer", "Viewer"}, python, noScript, DesktopEntry{"org.example.Viewer", ""}},
       {"org.example.Viewer", "Viewer"}},
      {"no window class: left to the executable, whatever it runs",
       {std::nullopt, std::nullopt, "/usr/bin/tool", "notes.txt", noEntry}, {std::nullopt, std::nullopt}},
      {"nothing known", {}, {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    EXPECT_EQ(appIdentity(c.app), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tavrin

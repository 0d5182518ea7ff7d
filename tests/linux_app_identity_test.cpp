// Which id and name a running app goes by on Linux, from its toolkit's
// application id, its window class, its executable and its desktop entry.
#include <gtest/gtest.h>

#include "platform/linux/linux_app_identity.h"

namespace tavrin {
namespace {

TEST(AppIdentity, IdAndNameFromWhatTheAppTellsAboutItself) {
  const DesktopEntry xtermEntry{"debian-xterm", "XTerm"};
  const DesktopEntry writerEntry{"libreoffice-writer", "LibreOffice Writer"};
  struct Case {
    const char* name;
    std::optional<std::string> toolkitId;
    std::optional<WindowClass> windowClass;
    std::optional<std::string> executable;
    std::optional<DesktopEntry> entry;
    AppIdentity expected;
  };
  const Case cases[] = {
      {"the toolkit's id first", "org.xfce.mousepad", WindowClass{"mousepad", "Mousepad"}, "/usr/bin/mousepad",
       DesktopEntry{"org.xfce.mousepad", "Mousepad"}, {"org.xfce.mousepad", "Mousepad"}},
      {"a native program keeps its file name over its entry's", std::nullopt, WindowClass{"xterm", "XTerm"},
       "/usr/bin/xterm", xtermEntry, {"xterm", "XTerm"}},
      {"the program named by the class alone", std::nullopt, WindowClass{"Navigator", "firefox-esr"},
       "/usr/lib/firefox-esr/firefox-esr", std::nullopt, {"firefox-esr", "firefox-esr"}},
      {"a program the class does not name: the entry", std::nullopt,
       WindowClass{"libreoffice", "libreoffice-writer"}, "/usr/lib/libreoffice/program/soffice.bin", writerEntry,
       {"libreoffice-writer", "LibreOffice Writer"}},
      {"an interpreter without entry: the instance, spelt as the class", std::nullopt,
       WindowClass{"tavrin-fixture", "Tavrin-fixture"}, "/usr/bin/python3.11", std::nullopt,
       {"tavrin-fixture", "Tavrin-fixture"}},
      {"a toolkit's shared class is not the name", std::nullopt, WindowClass{"tk-fixture", "Tk"},
       "/usr/bin/python3.11", std::nullopt, {"tk-fixture", "tk-fixture"}},
      {"an empty instance: the class", std::nullopt, WindowClass{"", "Solo"}, "/usr/bin/python3.11", std::nullopt,
       {"Solo", "Solo"}},
      {"a toolkit id without entry is named by the class", "org.example.Tool", WindowClass{"tool", "Tool"},
       "/usr/bin/python3.11", std::nullopt, {"org.example.Tool", "Tool"}},
      {"an entry without a name", std::nullopt, WindowClass{"viewer", "Viewer"}, "/usr/bin/python3.11",
       DesktopEntry{"org.example.Viewer", ""}, {"org.example.Viewer", "Viewer"}},
      {"no window class: left to the executable", std::nullopt, std::nullopt, "/usr/bin/tool", std::nullopt,
       {std::nullopt, std::nullopt}},
      {"nothing known", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appIdentity(c.toolkitId, c.windowClass, c.executable, c.entry), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tavrin

// Which desktop entry stands for a running app, on a private set of XDG data
// directories.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/linux_desktop_entries.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// NOTE: GLib reads the XDG directories once per process, so they are set
// before the first lookup; ctest runs each test in a process of its own.
class DesktopEntries : public testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tavrin-entries-" + std::to_string(getpid()));
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "home");
    write("org.example.Editor", "Name=Editor\nName[de]=Bearbeiter\n");
    write("viewer", "Name=Image Viewer\nStartupWMClass=PicView\n");
    write("picview", "Name=Named after the class\n");
    write("calc", "Name=Calculator\n");
    write("term", "Name=Terminal\n");
    // GIO leaves out entries whose program is not there.
    fs::create_directories(root / "bin");
    std::ofstream(root / "bin" / "sketch") << "#!/bin/sh\n";
    fs::permissions(root / "bin" / "sketch", fs::perms::owner_all);
    write("org.example.Drawing", "Name=Drawing\n", (root / "bin" / "sketch").string() + " --new-window %F");
    setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
    setenv("LANGUAGE", "C", 1);
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string& id, const std::string& keys, const std::string& exec = "true") {
    std::ofstream(root / "data" / "applications" / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nExec=" << exec << "\n" << keys;
  }

  fs::path root;
};

// Absent when `found` is, else "id: name".
std::optional<std::string> shown(const std::optional<DesktopEntry>& found) {
  if (!found) return std::nullopt;
  return found->id + ": " + found->name;
}

std::optional<std::string> desktopEntryName(const std::optional<std::string>& applicationId,
                                            const std::optional<WindowClass>& windowClass) {
  std::optional<DesktopEntry> found = desktopEntryFor(applicationId, windowClass);
  return found ? std::optional(found->name) : std::nullopt;
}

TEST_F(DesktopEntries, FoundByApplicationIdThenByWindowClassThenByProgram) {
  struct Case {
    const char* name;
    std::optional<std::string> applicationId;
    std::optional<WindowClass> windowClass;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"the application id's entry", "org.example.Editor", WindowClass{"term", "Term"},
       "org.example.Editor: Editor"},
      {"an id without entry falls back to the class", "org.example.Gone", WindowClass{"calc-bin", "Calc"},
       "calc: Calculator"},
      {"StartupWMClass before an entry named after the class", std::nullopt, WindowClass{"picview", "PicView"},
       "viewer: Image Viewer"},
      {"StartupWMClass matching the instance", std::nullopt, WindowClass{"PicView", "Other"}, "viewer: Image Viewer"},
      {"the instance as the entry's name", std::nullopt, WindowClass{"term", "Terminal-app"}, "term: Terminal"},
      {"the class in lower case", std::nullopt, WindowClass{"calc-bin", "Calc"}, "calc: Calculator"},
      {"the program Exec runs, named like the instance", std::nullopt, WindowClass{"sketch", "Sketch"},
       "org.example.Drawing: Drawing"},
      {"but not like the class alone", std::nullopt, WindowClass{"sketch-bin", "sketch"}, std::nullopt},
      {"no entry", "org.example.Gone", WindowClass{"nothing", "Nothing"}, std::nullopt},
      {"nothing to match", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(desktopEntryFor(c.applicationId, c.windowClass)), c.expected) << c.name;
  }
}

TEST_F(DesktopEntries, NameFollowsTheLanguage) {
  setenv("LANGUAGE", "de", 1);
  EXPECT_EQ(desktopEntryName("org.example.Editor", std::nullopt), "Bearbeiter");
}

// Names are kept while the directories stay as they were, and read again
// once they change.
TEST_F(DesktopEntries, KeptUntilAnApplicationsDirectoryChanges) {
  const fs::path applications = root / "data" / "applications";
  fs::last_write_time(applications, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  const WindowClass calc{"calc-bin", "Calc"};
  ASSERT_EQ(desktopEntryName(std::nullopt, calc), "Calculator");

  write("calc", "Name=Abacus\n");  // in place: the directory is unchanged
  EXPECT_EQ(desktopEntryName(std::nullopt, calc), "Calculator");

  write("added", "Name=Added\n");
  // GIO sees the new file through a file monitor of its own, a moment later.
  const WindowClass added{"added", "Added"};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (desktopEntryName(std::nullopt, added) != "Added" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(desktopEntryName(std::nullopt, added), "Added");
  EXPECT_EQ(desktopEntryName(std::nullopt, calc), "Abacus");
}

}  // namespace
}  // namespace tavrin

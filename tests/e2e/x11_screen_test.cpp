// The X11 window list and monitors on a private headless desktop, checked
// against what X itself says (xwininfo, xrandr), never against our own reading.
// Run inside scripts/headless-desktop.sh; TAVRIN_E2E_MONITORS tells the layout.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_screen.h"
#include "platform/x11/x11_wait.h"
#include "platform/x11/x11_workspace.h"
#include "support/child_process.h"
#include "support/command_output.h"

namespace tavrin {
namespace {

using testing::commandOutput;

// An unset variable means one monitor. Text that is not a number reads as 0, which then fails the
// comparison with xrandr.
int monitorsAsked() {
  const char* layout = std::getenv("TAVRIN_E2E_MONITORS");
  return layout ? std::atoi(layout) : 1;
}

// Runs a small window of its own process, so that the tests look at a client other than
// themselves. The constructor returns only after the app has printed a line starting with "ready
// ", so a test can look for the window straight away. No such line means an exception and no
// half-started fixture.
class FixtureApp {
 public:
  FixtureApp(const std::string& title, const std::string& at)
      : process({"/usr/bin/python3", std::string(TAVRIN_SOURCE_DIR) + "/tests/e2e/fixture-app.py", "--title", title,
                 "--at", at, "--size", "640x480"}) {
    auto line = process.readLine(15);
    if (!line || line->rfind("ready ", 0) != 0) throw std::runtime_error("the fixture app did not start");
  }
  testing::ChildProcess process;
};

// Returns the first description with this owner, or null. The pointer leads into the given list
// and is good only as long as that list lives. A description without an owner reads as 0 and so
// matches no real process.
const Json* windowOwnedBy(const Json& list, int pid) {
  for (const Json& description : list) {
    if (description.value(windowKey::ownerPid, 0) == pid) return &description;
  }
  return nullptr;
}

// Two apps, so that a reply read for the wrong window shows.
TEST(X11Screen, ListsEachAppsWindowWhereXPutsIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/headless-desktop.sh";
  FixtureApp first("Window list check", "200,150");
  FixtureApp second("Second in the list", "700,300");
  x11::X11Screen screen;
  auto list = screen.onScreenWindowDescriptions();
  ASSERT_TRUE(list);
  for (auto [app, title] : {std::pair{&first, "Window list check"}, std::pair{&second, "Second in the list"}}) {
    SCOPED_TRACE(title);
    const Json* found = windowOwnedBy(*list, app->process.pid());
    ASSERT_NE(found, nullptr) << list->dump();
    EXPECT_EQ((*found)[windowKey::name], title);
    EXPECT_EQ((*found)[windowKey::layer], 0);

    // The window is looked up by its title, so each title must be unique on the desktop.
    std::string info = commandOutput(std::string("xwininfo -name '") + title + "'");
    std::smatch id, x, y, width, height;
    ASSERT_TRUE(std::regex_search(info, id, std::regex("Window id: (0x[0-9a-f]+)"))) << info;
    // The sign is allowed for because a window may start left of or above the root's origin.
    ASSERT_TRUE(std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?[0-9]+)")));
    ASSERT_TRUE(std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?[0-9]+)")));
    ASSERT_TRUE(std::regex_search(info, width, std::regex("Width: +([0-9]+)")));
    ASSERT_TRUE(std::regex_search(info, height, std::regex("Height: +([0-9]+)")));
    // The tool prints the id in hexadecimal, and base 16 accepts the leading 0x.
    EXPECT_EQ((*found)[windowKey::number], std::stoul(id[1], nullptr, 16));
    EXPECT_EQ((*found)[windowKey::bounds], (Json{{"x", std::stod(x[1])},
                                                {"y", std::stod(y[1])},
                                                {"width", std::stod(width[1])},
                                                {"height", std::stod(height[1])}}));
  }
}

// Popups of another client that come and go while the list is read: some go
// away between the list's reads, which must leave out only them.
TEST(X11Screen, WindowsGoneMidReadLeaveTheRestOfTheList) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/headless-desktop.sh";
  FixtureApp app("Steady window", "200,150");
  x11::X11Screen screen;
  // Shows that the list can be read before the churn begins, so that a miss in the loop can be put
  // down to the vanishing popups.
  ASSERT_TRUE(screen.onScreenWindowDescriptions());
  // Written by this thread and read by the other, hence atomic.
  std::atomic<bool> done = false;
  std::thread churn([&done] {
    // The thread opens a connection of its own, which makes the popups those of another client and
    // keeps the two threads off one Display.
    Display* own = XOpenDisplay(nullptr);
    XSetWindowAttributes popup{};
    // Keeps the window manager from taking the popup over, so it stays a direct child of the root
    // and comes and goes without delay.
    popup.override_redirect = True;
    while (!done) {
      Window window = XCreateWindow(own, DefaultRootWindow(own), 10, 10, 50, 50, 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWOverrideRedirect, &popup);
      XMapWindow(own, window);
      // Forces the popup onto the server before it is destroyed. Without this, the requests could
      // wait in the buffer and arrive together, leaving hardly any time in which the popup can be
      // seen.
      XSync(own, False);
      XDestroyWindow(own, window);
      XSync(own, False);
    }
    XCloseDisplay(own);
  });
  int withoutTheApp = 0;
  for (int i = 0; i < 100; ++i) {
    auto list = screen.onScreenWindowDescriptions();
    const Json* found = list ? windowOwnedBy(*list, app.process.pid()) : nullptr;
    // Misses are counted, not asserted: an assertion would return from the test with the thread
    // still joinable, and destroying such a thread ends the process.
    if (found == nullptr || (*found)[windowKey::name] != "Steady window") ++withoutTheApp;
  }
  // The thread must be told to stop and be joined before the test returns, since it reads this
  // flag by reference.
  done = true;
  churn.join();
  EXPECT_EQ(withoutTheApp, 0);
}

// Requests are sent in stages, each stage's answers awaited together: the
// root's readings, then everything about every window at once; a shown popup
// (an override-redirect child of the root) is described in one stage more.
// Each reading is made once before it is counted: atoms are named on first use.
TEST(X11Screen, ReadingsCostOneRoundTripAStage) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/headless-desktop.sh";
  FixtureApp first("Counted window", "200,150");
  FixtureApp second("Another counted window", "700,300");
  x11::X11Screen screen;
  x11::X11Workspace workspace;
  const int pid = first.process.pid();
  Display* own = XOpenDisplay(nullptr);
  ASSERT_NE(own, nullptr);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  // Created once but not shown. The rows map and unmap this same window, so its number can be
  // compared with the list.
  const Window popup = XCreateWindow(own, DefaultRootWindow(own), 10, 10, 50, 50, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &attributes);
  const auto showPopup = [&](bool shown) {
    if (shown) XMapWindow(own, popup);
    else XUnmapWindow(own, popup);
    // The reading goes over another connection, so the server must have handled the map or unmap
    // before it starts.
    XSync(own, False);
  };

  struct Row {
    const char* name;
    bool popupShown;
    std::function<bool()> read;  // whether the reading found what it should
    // The exact number is checked, so a reading that falls back to asking window by window fails
    // as soon as it needs one more trip.
    std::uint64_t roundTrips;
  };
  const Row rows[] = {
      {"the window list", false, [&] { auto list = screen.onScreenWindowDescriptions(); return list && windowOwnedBy(*list, pid); }, 2},
      {"the window list with a popup shown", true,
       [&] {
         auto list = screen.onScreenWindowDescriptions();
         // The popup lies on top of the fixtures, so it must also come first in the list.
         return list && windowOwnedBy(*list, pid) && list->front().value(windowKey::number, 0u) == popup;
       },
       3},
      {"one running app", false, [&] { return workspace.runningApplication(pid).has_value(); }, 2},
      {"every running app", false, [&] { return workspace.runningApplications().size() >= 2; }, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    showPopup(row.popupShown);
    ASSERT_TRUE(row.read());
    // The counter runs on for the whole thread, so only the difference around one reading tells
    // its cost.
    const std::uint64_t before = x11::roundTripsOfThisThread();
    ASSERT_TRUE(row.read());
    EXPECT_EQ(x11::roundTripsOfThisThread() - before, row.roundTrips);
  }
  XDestroyWindow(own, popup);
  XCloseDisplay(own);
}

TEST(X11Screen, MonitorsComeFromRandRWithThePrimaryAtTheOrigin) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/headless-desktop.sh";
  x11::X11Screen screen;
  std::string listed = commandOutput("xrandr --listmonitors");
  // Checks the layout itself first: the later expectations depend on the variable and the server
  // agreeing on the number of monitors.
  ASSERT_NE(listed.find("Monitors: " + std::to_string(monitorsAsked())), std::string::npos) << listed;
  EXPECT_EQ(screen.displayBounds(screen.mainDisplay()), (Rect{0, 0, 1600, 1000}));
  auto atOrigin = screen.displaysWithPoint({10, 10}, 16);
  ASSERT_TRUE(atOrigin);
  EXPECT_EQ(*atOrigin, std::vector<DisplayId>{screen.mainDisplay()});
  // The primary ends at x = 1600, so this point is 100 beyond it: on the second monitor when there
  // are two, on none when there is one.
  auto right = screen.displaysWithPoint({1700, 10}, 16);
  // A point on no monitor is a successful answer with an empty list, which is different from a
  // query that failed.
  ASSERT_TRUE(right);
  if (monitorsAsked() == 2) {
    ASSERT_EQ(right->size(), 1u);
    EXPECT_EQ(screen.displayBounds(right->front()), (Rect{1600, 0, 1600, 1000}));
  } else {
    EXPECT_TRUE(right->empty());
  }
}

}  // namespace
}  // namespace tavrin

// The X11 window list and monitors on a private headless desktop, checked
// against what X itself says (xwininfo, xrandr), never against our own reading.
// Run inside scripts/headless-desktop.sh; TAVRIN_E2E_MONITORS tells the layout.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/x11/x11_screen.h"
#include "support/child_process.h"

namespace tavrin {
namespace {

std::string output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

int monitorsAsked() {
  const char* layout = std::getenv("TAVRIN_E2E_MONITORS");
  return layout ? std::atoi(layout) : 1;
}

class FixtureApp {
 public:
  explicit FixtureApp(const std::string& title)
      : process({"/usr/bin/python3", std::string(TAVRIN_SOURCE_DIR) + "/tests/e2e/fixture-app.py", "--title", title,
                 "--at", "200,150", "--size", "640x480"}) {
    auto line = process.readLine(15);
    if (!line || line->rfind("ready ", 0) != 0) throw std::runtime_error("the fixture app did not start");
  }
  testing::ChildProcess process;
};

TEST(X11Screen, ListsAnAppsWindowWhereXPutsIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/headless-desktop.sh";
  FixtureApp app("Window list check");
  x11::X11Screen screen;
  auto list = screen.onScreenWindowDescriptions();
  ASSERT_TRUE(list);
  const Json* found = nullptr;
  for (const Json& description : *list) {
    if (description.value(windowKey::ownerPid, 0) == app.process.pid()) found = &description;
  }
  ASSERT_NE(found, nullptr) << list->dump();
  EXPECT_EQ((*found)[windowKey::name], "Window list check");
  EXPECT_EQ((*found)[windowKey::layer], 0);

  std::string info = output("xwininfo -name 'Window list check'");
  std::smatch x, y, width, height;
  ASSERT_TRUE(std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?[0-9]+)"))) << info;
  ASSERT_TRUE(std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?[0-9]+)")));
  ASSERT_TRUE(std::regex_search(info, width, std::regex("Width: +([0-9]+)")));
  ASSERT_TRUE(std::regex_search(info, height, std::regex("Height: +([0-9]+)")));
  EXPECT_EQ((*found)[windowKey::bounds], (Json{{"x", std::stod(x[1])},
                                              {"y", std::stod(y[1])},
                                              {"width", std::stod(width[1])},
                                              {"height", std::stod(height[1])}}));
}

TEST(X11Screen, MonitorsComeFromRandRWithThePrimaryAtTheOrigin) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/headless-desktop.sh";
  x11::X11Screen screen;
  std::string listed = output("xrandr --listmonitors");
  ASSERT_NE(listed.find("Monitors: " + std::to_string(monitorsAsked())), std::string::npos) << listed;
  EXPECT_EQ(screen.displayBounds(screen.mainDisplay()), (Rect{0, 0, 1600, 1000}));
  auto atOrigin = screen.displaysWithPoint({10, 10}, 16);
  ASSERT_TRUE(atOrigin);
  EXPECT_EQ(*atOrigin, std::vector<DisplayId>{screen.mainDisplay()});
  auto right = screen.displaysWithPoint({1700, 10}, 16);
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

// The time since the last input, which the watcher polls when it cannot tap:
// input from any client counts, ours included, and X keeps one time for all
// types. Run inside scripts/headless-desktop.sh.
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_fake_input.h"
#include "platform/x11/x11_input_tap.h"

namespace tavrin {
namespace {

void pressShiftOurselves() {
  auto shift = static_cast<unsigned>(XKeysymToKeycode(x11::connection(), XK_Shift_L));
  const x11::FakeInput press[] = {{x11::FakeInput::Kind::key, shift, true}, {x11::FakeInput::Kind::key, shift, false}};
  x11::sendFakeInputs(press);
  XSync(x11::connection(), False);
}

TEST(X11InputTap, SecondsSinceTheLastInputOfAnyClient) {
  ASSERT_NE(x11::connection(), nullptr) << "run inside scripts/headless-desktop.sh";
  struct {
    const char* name;
    std::function<void()> press;
  } rows[] = {
      {"another client's key", [] { ASSERT_EQ(std::system("xdotool key shift"), 0); }},
      {"another client's click", [] { ASSERT_EQ(std::system("xdotool click 2"), 0); }},
      {"our own key", pressShiftOurselves},
  };
  x11::X11InputTap tap;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_GE(tap.secondsSinceLastEventType(EventType::keyDown), 0.6);
    row.press();
    EXPECT_LT(tap.secondsSinceLastEventType(EventType::keyDown), 0.3);
    EXPECT_LT(tap.secondsSinceLastEventType(EventType::leftMouseDown), 0.3);
  }
}

}  // namespace
}  // namespace tavrin

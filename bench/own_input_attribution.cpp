// How often our own XTest input and another client's are told apart wrongly,
// with both sending at the same time. Run inside the private desktop:
//
//   own-input-attribution [same|distinct] [presses]
//
// We send `presses` key presses, each with shift pressed around it as the
// posting of a modified key does, and as many clicks, each as its own
// sequence a few milliseconds apart, while xdotool sends as many keys and
// clicks. In `same`
// mode both send the same key and button, the hard case: attribution can be
// checked by counts only. In `distinct` mode the two use different keys and
// buttons, so every press's true sender is known and each error is counted in
// its direction.
#include <X11/keysym.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "input/event_posting.h"
#include "platform/platform.h"
#include "platform/poll_run_loop.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_fake_input.h"
#include "platform/x11/x11_input_tap.h"

extern char** environ;

namespace {

using namespace tavrin;

struct Tally {
  int ownKeys = 0, userKeys = 0, ownClicks = 0, userClicks = 0;
  int ourKeysAsUser = 0, theirKeysAsOwn = 0, ourClicksAsUser = 0, theirClicksAsOwn = 0;
};

// Main thread only.
Tally tally;
std::uint16_t ourKeycode = 0, ourShift = 0;
EventType ourButton = EventType::leftMouseDown;

void count(EventType type, const InputEvent& event) {
  bool own = event.sourceUserData == injectedMarker;
  if (type == EventType::keyDown) {
    (own ? tally.ownKeys : tally.userKeys)++;
    bool ours = event.keyCode == ourKeycode || event.keyCode == ourShift;
    if (ours && !own) tally.ourKeysAsUser++;
    if (!ours && own) tally.theirKeysAsOwn++;
  } else {
    (own ? tally.ownClicks : tally.userClicks)++;
    bool ours = type == ourButton;
    if (ours && !own) tally.ourClicksAsUser++;
    if (!ours && own) tally.theirClicksAsOwn++;
  }
}

pid_t spawn(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void sendOurs(int presses, unsigned keycode, unsigned shift, unsigned button) {
  using Kind = x11::FakeInput::Kind;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> gap(500, 4000);  // microseconds
  for (int i = 0; i < presses; ++i) {
    x11::FakeInput key[] = {{Kind::key, shift, true},
                            {Kind::key, keycode, true},
                            {Kind::key, keycode, false},
                            {Kind::key, shift, false}};
    x11::sendFakeInputs(key);
    std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
    x11::FakeInput click[] = {{Kind::button, button, true}, {Kind::button, button, false}};
    x11::sendFakeInputs(click);
    std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
  }
}

void run(bool same, int presses) {
  Display* display = x11::connection();
  auto x = static_cast<unsigned>(XKeysymToKeycode(display, XK_x));
  auto y = static_cast<unsigned>(XKeysymToKeycode(display, XK_y));
  auto shift = static_cast<unsigned>(XKeysymToKeycode(display, XK_Shift_L));
  unsigned ourKey = same ? x : y, ourClick = same ? 1 : 3;
  platform().runLoop->performAndWait([&] {
    ourKeycode = static_cast<std::uint16_t>(ourKey);
    ourShift = static_cast<std::uint16_t>(shift);
    ourButton = same ? EventType::leftMouseDown : EventType::rightMouseDown;
  });
  std::vector<std::string> keys{"xdotool", "key", "--delay", "3"};
  for (int i = 0; i < presses; ++i) keys.emplace_back("x");
  pid_t typing = spawn(keys);
  pid_t clicking = spawn({"xdotool", "click", "--repeat", std::to_string(presses), "--delay", "3", "1"});
  auto started = std::chrono::steady_clock::now();
  sendOurs(presses, ourKey, shift, ourClick);
  for (pid_t child : {typing, clicking}) waitpid(child, nullptr, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  platform().runLoop->performAndWait([&] {
    const Tally& t = tally;
    std::printf("mode %s: %d presses of ours, %d of xdotool's, in %.2f s\n", same ? "same" : "distinct",
                3 * presses, 2 * presses, seconds);
    std::printf("  ours   : sent %d keys %d clicks, taken as ours %d keys %d clicks\n", 2 * presses, presses,
                t.ownKeys, t.ownClicks);
    std::printf("  theirs : sent %d keys %d clicks, taken as the user's %d keys %d clicks\n", presses, presses,
                t.userKeys, t.userClicks);
    if (!same) {
      std::printf("  ours taken as the user's: %d keys %d clicks; theirs taken as ours: %d keys %d clicks\n",
                  t.ourKeysAsUser, t.ourClicksAsUser, t.theirKeysAsOwn, t.theirClicksAsOwn);
    }
    std::fflush(stdout);
    std::exit(0);
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool same = argc < 2 || std::string(argv[1]) != "distinct";
  int presses = argc > 2 ? std::atoi(argv[2]) : 200;
  static PollRunLoop loop;
  Platform services;
  services.runLoop = &loop;
  installPlatform(services);
  if (x11::connection() == nullptr) {
    std::printf("no X display\n");
    return 1;
  }
  static x11::X11InputTap taps;
  EventTap tap = taps.createListenOnlyTap(~std::uint64_t{0}, count);
  if (!tap) {
    std::printf("no XInput 2\n");
    return 1;
  }
  taps.addTapToMainRunLoop(tap);
  taps.enableTap(tap);
  std::thread([&] { run(same, presses); }).detach();
  loop.run();
}

/*
 * Sends sequences of fake keys, buttons and motions through XTest, one sequence at a time, and
 * keeps account of what they leave pressed. Each sequence works out what is held during and after
 * it, passes these to recordHeld around the XTest calls, and leaves the second as the new account.
 * At the end, releaseHeldInputs sends releases for what remains and turns later sequences away.
 */
#include "platform/x11/x11_fake_input.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_input_record.h"
#include "platform/x11/x11_own_input_marks.h"

namespace tavrin::x11 {

namespace {

struct HeldInputs {
  std::vector<unsigned> keys;
  std::vector<unsigned> buttons;

  std::vector<unsigned>& of(const FakeInput& input) { return input.kind == FakeInput::Kind::key ? keys : buttons; }
  void press(const FakeInput& input) {
    std::vector<unsigned>& list = of(input);
    if (std::find(list.begin(), list.end(), input.detail) == list.end()) list.push_back(input.detail);
  }
  void release(const FakeInput& input) { std::erase(of(input), input.detail); }
};

std::timed_mutex sendingMutex;  // held across a sequence, with what follows
HeldInputs held;
bool stopped = false;

void send(Display* display, std::span<const FakeInput> inputs) {
  // While the sequence is sent, everything it presses may be down; after
  // it, only what it left down.
  HeldInputs during = held, after = held;
  // With nothing held, press 50, press 38, release 38, release 50 gives 50 and 38 during, nothing
  // after.
  for (const FakeInput& input : inputs) {
    if (input.kind == FakeInput::Kind::motion) continue;
    if (input.press) {
      during.press(input);
      after.press(input);
    } else {
      after.release(input);
    }
  }
  sendMarked(display, inputs, [&] {
    // Recorded ahead of the first press, so the record covers whatever is down at any point of the
    // sequence.
    recordHeld(during.keys, during.buttons);
    for (const FakeInput& input : inputs) {
      switch (input.kind) {
        case FakeInput::Kind::key:
          XTestFakeKeyEvent(display, input.detail, input.press, CurrentTime);
          break;
        case FakeInput::Kind::button:
          XTestFakeButtonEvent(display, input.detail, input.press, CurrentTime);
          break;
        case FakeInput::Kind::motion:
          XTestFakeMotionEvent(display, -1, input.x, input.y, CurrentTime);
          break;
      }
    }
    recordHeld(after.keys, after.buttons);
  });
  held = std::move(after);
}

}  // namespace

void sendFakeInputs(std::span<const FakeInput> inputs) {
  Display* display = connection();
  if (display == nullptr) return;
  std::lock_guard lock(sendingMutex);
  if (!stopped) send(display, inputs);
}

bool releaseHeldInputs(std::chrono::milliseconds patience) {
  // On false a sequence still held the mutex after `patience`: nothing is released and sending
  // goes on.
  std::unique_lock lock(sendingMutex, std::defer_lock);
  if (!lock.try_lock_for(patience)) return false;
  // Set under the mutex and never cleared, so no later sequence can press anything again after the
  // releases below.
  stopped = true;
  Display* display = connection();
  if (display == nullptr || displayLost()) return true;
  std::vector<FakeInput> releases;
  for (unsigned key : held.keys) releases.push_back({FakeInput::Kind::key, key, false});
  for (unsigned button : held.buttons) releases.push_back({FakeInput::Kind::button, button, false});
  if (!releases.empty()) send(display, releases);
  return true;
}

}  // namespace tavrin::x11

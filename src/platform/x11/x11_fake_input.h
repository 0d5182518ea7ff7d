// Synthetic input through XTest, sent as one sequence per posted event, and
// marked as this process's own so that the input watcher can tell it from the
// user's input.
//
// The keys and buttons that the sequences leave down are known here at all
// times, and written to the server's record of them (x11_input_record.h)
// with each sequence; releaseHeldInputs() lets go of them when the process
// ends.
//
// Threading: any thread; sequences are sent one at a time.
#pragma once

#include <chrono>
#include <span>

namespace tavrin::x11 {

struct FakeInput {
  enum class Kind { key, button, motion };
  Kind kind = Kind::motion;
  unsigned detail = 0;  // keys: a keycode of the current keymap; buttons: 1 to 7
  bool press = false;   // keys and buttons
  int x = 0, y = 0;     // motion: root coordinates
};

// Sends `inputs` in order and flushes them to the server. Once
// releaseHeldInputs() has run, sends nothing.
void sendFakeInputs(std::span<const FakeInput> inputs);

// Releases every key and button that our sequences left down and sends no
// input from then on. Waits at most `patience` for a sequence being sent
// (a server that stopped reading holds it up); false when that ran out.
bool releaseHeldInputs(std::chrono::milliseconds patience);

}  // namespace tavrin::x11

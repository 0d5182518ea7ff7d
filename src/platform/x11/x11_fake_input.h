// Synthetic input through XTest, sent as one sequence per posted event, and
// marked as this process's own so that the input watcher can tell it from the
// user's input.
#pragma once

#include <span>

namespace tavrin::x11 {

struct FakeInput {
  enum class Kind { key, button, motion };
  Kind kind = Kind::motion;
  unsigned detail = 0;  // keys: a keycode of the current keymap; buttons: 1 to 7
  bool press = false;   // keys and buttons
  int x = 0, y = 0;     // motion: root coordinates
};

// Sends `inputs` in order and flushes them to the server.
void sendFakeInputs(std::span<const FakeInput> inputs);

}  // namespace tavrin::x11

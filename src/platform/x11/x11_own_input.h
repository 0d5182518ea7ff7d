// Telling this process's own XTest input from everybody else's. X input
// carries no sender, and XTest input of every client comes from the same
// devices, so each sequence we send is put between two marks that the
// watcher's connection receives in the server's own order, and the presses
// seen between them are checked against the presses we sent.
//
// Pure bookkeeping, fed on one thread in the order the watcher receives marks
// and presses.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/x11/x11_fake_input.h"

namespace tavrin::x11 {

// A key or button press as the server reports it: the watcher sees presses only.
struct Press {
  enum class Kind { key, button };
  Kind kind = Kind::key;
  unsigned detail = 0;  // keycode or button number
  bool operator==(const Press&) const = default;
};

// The presses among `inputs`, in order.
std::vector<Press> pressesOf(std::span<const FakeInput> inputs);

// X server time in milliseconds; it wraps after 49.7 days.
using ServerTime = std::uint32_t;

class OwnInputAttribution {
 public:
  // The begin mark of our sequence that sent `presses`.
  void begin(std::vector<Press> presses);
  // Its end mark, at that server time.
  void end(ServerTime time);
  // Whether `press`, received now, is one we sent. Between the marks a press is
  // ours when it is one of the presses still expected, in order; presses we
  // sent but have not seen by the end mark are still taken as ours for a
  // short while after it.
  bool isOwn(Press press, ServerTime time);

 private:
  bool open_ = false;
  std::deque<Press> expected_;
  ServerTime endedAt_ = 0;
};

}  // namespace tavrin::x11

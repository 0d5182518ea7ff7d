#include "platform/x11/x11_own_input.h"

#include <algorithm>

namespace tavrin::x11 {

namespace {

// NOTE: the server turns each XTest request into input at once, so our
// presses arrive between the marks; the allowance is for a server that
// queues them.
constexpr std::int32_t lateAllowance = 50;  // milliseconds

}  // namespace

std::vector<Press> pressesOf(std::span<const FakeInput> inputs) {
  std::vector<Press> presses;
  for (const FakeInput& input : inputs) {
    if (!input.press) continue;
    if (input.kind == FakeInput::Kind::key) presses.push_back({Press::Kind::key, input.detail});
    if (input.kind == FakeInput::Kind::button) presses.push_back({Press::Kind::button, input.detail});
  }
  return presses;
}

void OwnInputAttribution::begin(std::vector<Press> presses) {
  open_ = true;
  expected_.assign(presses.begin(), presses.end());
}

void OwnInputAttribution::end(ServerTime time) {
  open_ = false;
  endedAt_ = time;
}

bool OwnInputAttribution::isOwn(Press press, ServerTime time) {
  // The difference read as signed stays right across the wrap.
  if (!open_ && static_cast<std::int32_t>(time - endedAt_) > lateAllowance) expected_.clear();
  auto sent = std::find(expected_.begin(), expected_.end(), press);
  if (sent == expected_.end()) return false;
  // A press we sent that never showed is passed over: the server may drop one
  // (a keycode that is not mapped) and the rest must still match.
  expected_.erase(expected_.begin(), sent + 1);
  return true;
}

}  // namespace tavrin::x11

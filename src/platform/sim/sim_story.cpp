/*
 * Keeps the told lines in order under one mutex, so threads may add while others read; readers get
 * copies, and after keepNothing no method here turns recording on again.
 */
#include "platform/sim/sim_story.h"

namespace tavrin::sim {

void Story::add(std::string line) {
  std::lock_guard lock(mutex_);
  if (keeps_) lines_.push_back(std::move(line));
}

std::string Story::text() const {
  std::lock_guard lock(mutex_);
  std::string joined;
  for (const std::string& line : lines_) joined += line + "\n";
  return joined;
}

std::vector<std::string> Story::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void Story::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void Story::keepNothing() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  keeps_ = false;
}

}  // namespace tavrin::sim

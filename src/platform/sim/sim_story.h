// What the simulated desktop was asked to do, one line per act, in order:
// posted events, sleeps and waits, activations, accessibility writes and
// actions. Tests compare the whole story with one expected text.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tavrin::sim {

class Story {
 public:
  void add(std::string line);
  // The lines joined, each ended by a line feed.
  std::string text() const;
  std::vector<std::string> lines() const;
  void clear();
  // Drops every line told from now on.
  void keepNothing();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool keeps_ = true;
};

}  // namespace tavrin::sim

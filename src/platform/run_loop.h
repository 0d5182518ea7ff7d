// The main run loop: the main thread serves it for the life of the process.
// Timers and descriptor watches are added on the main thread; other threads
// reach it only through performAndWait.
#pragma once

#include <functional>

namespace tavrin {

class RunLoop {
 public:
  virtual ~RunLoop() = default;

  // Serves timers, watched descriptors and hops for ever. Main thread only.
  [[noreturn]] virtual void run() = 0;
  // Runs `task` on the main thread and returns once it has run.
  virtual void performAndWait(const std::function<void()>& task) = 0;
  // Calls `tick` every `intervalSeconds` for the life of the process.
  virtual void scheduleRepeatingTimer(double intervalSeconds, std::function<void()> tick) = 0;
  // Calls `onReadable` whenever the descriptor has data to read. Once it hangs
  // up or fails, `onReadable` is called one last time and the watch ends.
  virtual void watchDescriptor(int fd, std::function<void()> onReadable) = 0;
};

}  // namespace tavrin

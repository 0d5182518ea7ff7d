// A serial queue: one worker thread runs the submitted tasks one at a time,
// in the order of submission. Tasks may be submitted from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavrin {

class SerialQueue {
 public:
  // `label` names the worker thread (the system keeps its first 15 bytes).
  explicit SerialQueue(const std::string& label);
  // Runs what was submitted before, then stops the worker.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Submits without waiting.
  void async(std::function<void()> task);
  // Returns once every task submitted before has run.
  void drain();
  // Whether tasks wait behind the one running. Any thread; a hint, as a task
  // may be submitted right after.
  bool hasWaitingTasks() const { return waiting_.load(std::memory_order_relaxed) > 0; }

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::atomic<std::size_t> waiting_{0};  // submitted and not yet started
  std::thread worker_;
};

}  // namespace tavrin

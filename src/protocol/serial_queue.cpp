#include "protocol/serial_queue.h"

#include <future>
#include <pthread.h>

namespace tavrin {

SerialQueue::SerialQueue(const std::string& label) : worker_([this] { serve(); }) {
  pthread_setname_np(worker_.native_handle(), label.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void SerialQueue::async(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    waiting_.fetch_add(1, std::memory_order_relaxed);
  }
  wake_.notify_one();
}

// The promise is kept by a task queued behind the earlier ones, so calling this from a task would
// block the worker forever.
void SerialQueue::drain() {
  std::promise<void> done;
  async([&done] { done.set_value(); });
  done.get_future().wait();
}

void SerialQueue::serve() {
  std::deque<std::function<void()>> taken;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;
    // Everything submitted so far is taken in one go, so a busy queue costs
    // one lock per batch rather than one per task.
    taken.swap(tasks_);
    lock.unlock();
    for (; !taken.empty(); taken.pop_front()) {
      waiting_.fetch_sub(1, std::memory_order_relaxed);
      taken.front()();
    }
    lock.lock();
  }
}

}  // namespace tavrin

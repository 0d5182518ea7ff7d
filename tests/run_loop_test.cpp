// The main run loop and the request queue: hops, timers, watched descriptors,
// and tasks in submission order.
#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/poll_run_loop.h"
#include "protocol/serial_queue.h"

namespace tavrin {
namespace {

TEST(PollRunLoop, ServesHopsTimersAndDescriptorsOnItsOwnThreadAndDropsThoseThatHangUp) {
  // The loop runs for ever, so it gets a thread, and an object never destroyed,
  // that outlive the test and the exit of the process.
  static PollRunLoop& loop = *new PollRunLoop;
  static std::thread::id loopThread;
  static std::atomic<int> ticks{0};
  static std::atomic<int> readable{0};
  static std::atomic<int> hangUps{0};
  static int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread([] {
    loopThread = std::this_thread::get_id();
    loop.run();
  }).detach();

  std::thread::id ranOn;
  loop.performAndWait([&] {
    ranOn = std::this_thread::get_id();
    loop.scheduleRepeatingTimer(0.01, [] { ++ticks; });
    loop.watchDescriptor(ends[0], [] {
      char byte;
      ssize_t got = read(ends[0], &byte, 1);
      if (got == 1) ++readable;
      if (got == 0) ++hangUps;
    });
  });
  EXPECT_EQ(ranOn, loopThread);
  EXPECT_NE(ranOn, std::this_thread::get_id());

  ASSERT_EQ(write(ends[1], "xy", 2), 2);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((ticks < 3 || readable < 2) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(readable, 2);

  // A pipe whose writer is gone stays readable for ever; watched on, it would
  // spin the loop (the X connection after the server's end is one such).
  ::close(ends[1]);
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (hangUps == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A few more ticks of the timer: the loop still serves it, and a spinning
  // descriptor would have been called again many times meanwhile.
  const int ticksAtHangUp = ticks;
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ticks < ticksAtHangUp + 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(ticks, ticksAtHangUp + 3) << "the loop stopped serving its timers";
  EXPECT_EQ(hangUps, 1) << "the loop kept calling a descriptor that had hung up";
}

TEST(SerialQueue, RunsTasksOneAtATimeInSubmissionOrder) {
  SerialQueue queue("test.queue");
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    queue.async([&, i] {
      if (++running > 1) overlapped = true;
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      order.push_back(i);
      --running;
    });
  }
  queue.drain();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace tavrin

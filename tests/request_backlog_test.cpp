// The reader's backlog: what it admits without waiting, when a waiting
// reader resumes, and that the end of input wakes it.
#include <chrono>
#include <future>
#include <unistd.h>

#include <gtest/gtest.h>

#include "protocol/request_backlog.h"

namespace tavrin {
namespace {

using std::chrono::milliseconds;

TEST(RequestBacklog, AdmitsWithinItsLimitsAndALargeRequestAlone) {
  RequestBacklog byCount(3, 1000);
  EXPECT_TRUE(byCount.tryAdmit(10));
  EXPECT_TRUE(byCount.tryAdmit(10));
  EXPECT_TRUE(byCount.tryAdmit(10));
  EXPECT_FALSE(byCount.tryAdmit(10)) << "a fourth request";
  byCount.release(1, 10);
  EXPECT_TRUE(byCount.tryAdmit(10)) << "a request once one was served";

  RequestBacklog byBytes(10, 100);
  EXPECT_TRUE(byBytes.tryAdmit(60));
  EXPECT_FALSE(byBytes.tryAdmit(50)) << "a request past the bytes";
  EXPECT_TRUE(byBytes.tryAdmit(40)) << "one that fills them exactly";

  RequestBacklog oversized(10, 100);
  EXPECT_TRUE(oversized.tryAdmit(500)) << "a request larger than the backlog, alone";
  EXPECT_FALSE(oversized.tryAdmit(1)) << "anything beside it";
}

TEST(RequestBacklog, AWaitingReaderResumesAtHalfAndStopsWhenItsInputEnds) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  RequestBacklog backlog(4, 1000);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(backlog.tryAdmit(1));

  auto admitted = std::async(std::launch::async, [&] { return backlog.admit(1, input[0]); });
  backlog.release(1, 1);
  EXPECT_EQ(admitted.wait_for(milliseconds(50)), std::future_status::timeout) << "resumed with three waiting";
  backlog.release(1, 1);
  ASSERT_EQ(admitted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(admitted.get());

  backlog.tryAdmit(1);
  auto ended = std::async(std::launch::async, [&] { return backlog.admit(1, input[0]); });
  EXPECT_EQ(ended.wait_for(milliseconds(50)), std::future_status::timeout);
  ::close(input[1]);
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the end of input went unseen";
  EXPECT_FALSE(ended.get());
  ::close(input[0]);
}

}  // namespace
}  // namespace tavrin

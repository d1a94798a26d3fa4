/*
 * Checks, mostly with a clock moved by hand, that queued work runs in posting or due order and
 * that posts from a second thread all arrive.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/cloud/completion_queue.h"

namespace lx::cloud {
namespace {

TEST(CompletionQueue, WorkPostedDuringAPumpWaitsForTheNextFrame) {
  ManualClock clock;
  PumpedCompletionQueue q(clock.AsClock());
  std::string order;
  q.Post([&] {
    order += "a";
    q.Post([&] { order += "c"; });
  });
  q.Post([&] { order += "b"; });
  // The nested post is not part of this pump's count of 2; it is the 1 of the next.
  EXPECT_EQ(q.Pump(), 2);
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(q.Pump(), 1);
  EXPECT_EQ(order, "abc");
}

TEST(CompletionQueue, TimersRunWhenTheClockReachesThemInDueOrder) {
  ManualClock clock;
  PumpedCompletionQueue q(clock.AsClock());
  std::string order;
  q.PostAfter(200, [&] { order += "2"; });
  q.PostAfter(100, [&] { order += "1"; });
  q.PostAfter(100, [&] { order += "1b"; });
  q.Drain();
  EXPECT_EQ(order, "");
  // 150 passes both timers of 100, which tie and keep their posting order, but not the one of 200.
  clock.now += 150;
  q.Drain();
  EXPECT_EQ(order, "11b");
  clock.now += 50;
  q.Drain();
  EXPECT_EQ(order, "11b2");
  EXPECT_EQ(q.PendingCount(), 0u);
}

TEST(CompletionQueue, PostingFromAnotherThreadIsSafe) {
  PumpedCompletionQueue q;
  int n = 0;
  std::thread t([&] {
    for (int i = 0; i < 1000; ++i) q.Post([&] { ++n; });
  });
  t.join();
  q.Drain();
  EXPECT_EQ(n, 1000);
}

}  // namespace
}  // namespace lx::cloud

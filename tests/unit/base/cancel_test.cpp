#include "base/cancel.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

namespace tb {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

TEST(CancelContext, CancelWakesASleeperEarlyAndOnlyOnce) {
  auto ctx = CancelContext::background();
  EXPECT_FALSE(ctx.done());
  EXPECT_FALSE(ctx.err().has_value());
  EXPECT_TRUE(ctx.sleepFor(1ms));  // the whole wait elapses

  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.cancel();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(ctx.sleepFor(30s));
  EXPECT_LT(Clock::now() - start, 10s);
  canceller.join();

  ASSERT_TRUE(ctx.err().has_value());
  EXPECT_TRUE(ctx.err()->is(ErrCanceled));
  EXPECT_EQ(ctx.err()->message(), "context canceled");
  ctx.cancel();  // a second cancel changes nothing
  EXPECT_TRUE(ctx.err()->is(ErrCanceled));
  EXPECT_FALSE(ctx.sleepFor(1h));
  ctx.wait();  // returns at once
}

TEST(CancelContext, ChildrenFollowTheirParentButNotTheOtherWay) {
  auto root = CancelContext::background();
  auto child = root.withCancel();
  auto grandchild = child.withTimeout(1h);
  auto sibling = root.withCancel();

  sibling.cancel();
  EXPECT_FALSE(root.done());
  EXPECT_FALSE(child.done());

  root.cancel();
  EXPECT_TRUE(child.done());
  EXPECT_TRUE(grandchild.done());
  EXPECT_TRUE(grandchild.err()->is(ErrCanceled));

  // A child of a context that is already done is done from the start.
  auto late = root.withTimeout(1h);
  EXPECT_TRUE(late.done());
  EXPECT_TRUE(late.err()->is(ErrCanceled));
}

TEST(CancelContext, TimeoutGivesDeadlineExceededToItAndItsChildren) {
  auto root = CancelContext::background();
  // The clock starts before the deadline is set, so a slow start cannot shorten the wait.
  const auto start = Clock::now();
  auto timed = root.withTimeout(50ms);
  auto below = timed.withCancel();
  below.wait();
  EXPECT_GE(Clock::now() - start, 40ms);
  ASSERT_TRUE(timed.err().has_value());
  EXPECT_EQ(timed.err()->message(), "context deadline exceeded");
  EXPECT_TRUE(below.err()->is(ErrDeadlineExceeded));
  EXPECT_FALSE(root.done());

  EXPECT_TRUE(root.withTimeout(0s).err()->is(ErrDeadlineExceeded));
  EXPECT_TRUE(root.withTimeout(-1s).done());
  // A huge timeout must not overflow into the past.
  auto forever = root.withTimeout(Duration::max());
  EXPECT_TRUE(forever.sleepFor(20ms));
  EXPECT_FALSE(forever.done());
}

TEST(CancelContext, ManyTimeoutsFireInDeadlineOrder) {
  auto root = CancelContext::background();
  auto slow = root.withTimeout(10h);
  auto fast = root.withTimeout(30ms);
  auto mid = root.withTimeout(80ms);
  fast.wait();
  EXPECT_FALSE(slow.done());
  mid.wait();
  EXPECT_FALSE(slow.done());
  slow.cancel();
  EXPECT_TRUE(slow.err()->is(ErrCanceled));  // cancelled before its deadline
}

TEST(CancelContext, DoneFdBecomesReadable) {
  auto ctx = CancelContext::background();
  const int fd = ctx.doneFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ctx.doneFd(), fd);  // made once
  EXPECT_FALSE(readable(fd, 0));
  std::thread t([&] {
    std::this_thread::sleep_for(30ms);
    ctx.cancel();
  });
  EXPECT_TRUE(readable(fd, 10000));
  t.join();
  EXPECT_TRUE(readable(fd, 0));  // stays readable

  // Asked for only after the context is done: readable at once.
  auto later = CancelContext::background();
  later.cancel();
  EXPECT_TRUE(readable(later.doneFd(), 0));
}

TEST(CancelContext, CallbacksRunOnceAndCanBeRemoved) {
  auto ctx = CancelContext::background();
  int ran = 0, removed = 0;
  ctx.onDone([&] { ran++; });
  const uint64_t h = ctx.onDone([&] { removed++; });
  ctx.removeOnDone(h);
  ctx.cancel();
  ctx.cancel();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(removed, 0);

  int late = 0;
  ctx.onDone([&] { late++; });  // already done: runs at once
  EXPECT_EQ(late, 1);

  // A child's callbacks run when the parent is cancelled.
  auto parent = CancelContext::background();
  int childRan = 0;
  parent.withCancel().onDone([&] { childRan++; });  // the child value itself is dropped
  auto kept = parent.withCancel();
  kept.onDone([&] { childRan++; });
  parent.cancel();
  EXPECT_EQ(childRan, 1);
}

TEST(CancelContext, RemoveOnDoneWaitsForARunningCallback) {
  auto ctx = CancelContext::background();
  std::atomic<bool> started{false}, finished{false};
  const uint64_t h = ctx.onDone([&] {
    started = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  std::thread t([&] { ctx.cancel(); });
  while (!started) std::this_thread::yield();
  ctx.removeOnDone(h);
  EXPECT_TRUE(finished);  // the callback's data may now be released safely
  t.join();

  // Removing from inside a callback on the cancelling thread does not deadlock.
  auto self = CancelContext::background();
  uint64_t mine = 0;
  mine = self.onDone([&] { self.removeOnDone(mine); });
  self.cancel();
}

TEST(CancelContext, ConcurrentCancelAndWaitersAreSafe) {
  auto root = CancelContext::background();
  std::vector<std::thread> threads;
  std::atomic<int> woke{0};
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&, i] {
      auto child = root.withCancel();
      if (i % 2 == 0) {
        child.wait();
        woke++;
      } else {
        root.cancel();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(woke, 4);
}

}  // namespace
}  // namespace tb

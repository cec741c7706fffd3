#include "cmdutil/inflight.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include "base/format.hpp"

namespace tb {
namespace {

// What the senders saw: which items started, and the most in flight at once.
struct Record {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<size_t> started;
  int inFlight = 0;
  int most = 0;

  void start(size_t i) {
    std::lock_guard lock(mu);
    started.push_back(i);
    most = std::max(most, ++inFlight);
    cv.notify_all();
  }
  void end() {
    std::lock_guard lock(mu);
    inFlight--;
  }
  // Waits until `n` items have been in flight at once; false if that never happens (a hang
  // guard, not a measurement).
  bool awaitInFlight(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return most >= n; });
  }
};

TEST(SendEach, KeepsSeveralInFlightAndSettlesInItemOrder) {
  api::Pacer pacer(4);
  Record rec;
  std::vector<size_t> settled;
  Status st = sendEachItem(
      pacer, 40,
      [&](size_t i) -> Status {
        rec.start(i);
        // The first four wait for each other, so four really are in flight at once,
        // and later items finish before earlier ones.
        if (i < 4) {
          EXPECT_TRUE(rec.awaitInFlight(4));
        }
        rec.end();
        return {};
      },
      [&](size_t i) -> Status {
        settled.push_back(i);
        return {};
      });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(rec.most, 4);
  std::vector<size_t> want(40);
  for (size_t i = 0; i < want.size(); i++) want[i] = i;
  EXPECT_EQ(settled, want);
}

TEST(SendEach, StopsStartingAtTheFirstFailureAndSettlesEverySuccess) {
  for (size_t limit : {1u, 4u, 16u}) {
    api::Pacer pacer(limit);
    Record rec;
    std::vector<size_t> settled;
    std::atomic<bool> failed{false};
    Status st = sendEachItem(
        pacer, 1000,
        [&](size_t i) -> Status {
          rec.start(i);
          // An item started beside the failing one ends only after it, as a slow
          // request would: otherwise the senders beside it could start and finish any
          // number of items before the failure is known.
          if (i > 499) {
            while (!failed.load()) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          rec.end();
          if (i == 499 || i == 510) {
            if (i == 499) failed.store(true);
            return fail(sprintf("item %d failed", i));
          }
          return {};
        },
        [&](size_t i) -> Status {
          settled.push_back(i);
          return {};
        });
    ASSERT_FALSE(st);
    // The first failure in item order is the one reported, whichever ended first.
    EXPECT_TRUE(st.error().message() == "item 499 failed") << limit << ": " << st.error().message();
    // Items start in order, and none after those that were in flight with the failure.
    std::set<size_t> started(rec.started.begin(), rec.started.end());
    ASSERT_EQ(started.size(), rec.started.size());
    const size_t last = *started.rbegin();
    EXPECT_EQ(started.size(), last + 1) << limit;
    EXPECT_LT(last, 499 + limit) << limit;
    // Every item that succeeded is settled, in order; the failed ones are not.
    std::vector<size_t> want;
    for (size_t i = 0; i <= last; i++)
      if (i != 499 && i != 510) want.push_back(i);
    EXPECT_EQ(settled, want) << limit;
  }
}

TEST(SendEach, WithOneInFlightSendsAndSettlesEachItemBeforeTheNextOnTheCallingThread) {
  api::Pacer pacer(1);
  std::vector<std::string> events;
  const auto caller = std::this_thread::get_id();
  Status st = sendEachItem(
      pacer, 3,
      [&](size_t i) -> Status {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        events.push_back(sprintf("send %d", i));
        return {};
      },
      [&](size_t i) -> Status {
        events.push_back(sprintf("settle %d", i));
        return i == 1 ? fail("the output is gone") : Status{};
      });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "the output is gone");
  EXPECT_EQ(events, (std::vector<std::string>{"send 0", "settle 0", "send 1", "settle 1"}));
}

TEST(SendEach, ItemsWritingTheSameThingNeverOverlapAndKeepTheirOrder) {
  api::Pacer pacer(8);
  std::mutex mu;
  std::map<std::string, size_t> busy;           // key -> item in flight
  std::map<std::string, std::vector<size_t>> order;
  bool overlap = false;
  auto key = [](size_t i) { return i % 5 == 0 ? std::string() : std::string(1, char('a' + i % 3)); };
  Status st = sendEachItem(
      pacer, 300,
      [&](size_t i) -> Status {
        const std::string k = key(i);
        if (k.empty()) return {};
        {
          std::lock_guard lock(mu);
          overlap = overlap || busy.contains(k);
          busy[k] = i;
          order[k].push_back(i);
        }
        std::this_thread::yield();
        std::lock_guard lock(mu);
        busy.erase(k);
        return {};
      },
      [](size_t) { return Status{}; }, key);
  ASSERT_TRUE(st);
  EXPECT_FALSE(overlap);
  for (const auto& [k, items] : order) EXPECT_TRUE(std::is_sorted(items.begin(), items.end())) << k;
}

TEST(Pacer, AHoldStopsTheOthersUntilItEndsAndHalvesTheNumberInFlight) {
  api::Pacer pacer(16);
  const CancelContext ctx = CancelContext::background();
  std::atomic<bool> through{false};
  std::thread other;
  {
    api::Pacer::Hold hold(pacer);
    EXPECT_EQ(pacer.inFlight(), 8u);
    other = std::thread([&] {
      pacer.waitOpen(ctx);
      through = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(through);
  }
  other.join();
  EXPECT_TRUE(through);
  for (int i = 0; i < 6; i++) api::Pacer::Hold h(pacer);
  EXPECT_EQ(pacer.inFlight(), 1u);

  // A cancelled command does not wait for the hold to end.
  api::Pacer::Hold hold(pacer);
  const CancelContext cancelled = CancelContext::background().withCancel();
  cancelled.cancel();
  pacer.waitOpen(cancelled);
}

}  // namespace
}  // namespace tb

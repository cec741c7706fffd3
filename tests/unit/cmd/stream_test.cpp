#include "cmdutil/stream.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "fakes/context.hpp"

namespace tb {
namespace {

// The ticker reads the context's clock, so a poll can move time: a slow poll is followed at
// once by one more, and a clock set back waits one interval, not until it catches up.
TEST(PollEvery, SlowPollsAndAClockSetBack) {
  struct Case {
    const char* name;
    std::chrono::seconds firstPollTakes;
  };
  for (const Case& c : {Case{"a poll three ticks long", std::chrono::seconds(30)},
                        Case{"the clock set back a day", -std::chrono::seconds(86400)}}) {
    SCOPED_TRACE(c.name);
    fakes::FakeContext ctx;
    ctx.cancel = CancelContext::background().withCancel();
    const Duration interval = c.firstPollTakes > Duration::zero() ? Duration(std::chrono::seconds(10))
                                                                   : Duration(std::chrono::milliseconds(20));
    int polls = 0;
    const auto start = std::chrono::steady_clock::now();
    pollEvery(ctx, interval, [&] {
      if (++polls == 1) ctx.clock = ctx.clock.add(c.firstPollTakes);
      else ctx.cancel.cancel();
    });
    EXPECT_EQ(polls, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace tb

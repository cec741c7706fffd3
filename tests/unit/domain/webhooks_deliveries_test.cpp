#include "webhooks/deliveries.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tb {
namespace {

TEST(WebhookRecords, PollIntervalOfZeroOrBelowIsThreeSeconds) {
  EXPECT_EQ(pollInterval(Duration::zero()), std::chrono::seconds(3));
  EXPECT_EQ(pollInterval(-std::chrono::seconds(1)), std::chrono::seconds(3));
  EXPECT_EQ(pollInterval(std::chrono::milliseconds(250)), std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace tb

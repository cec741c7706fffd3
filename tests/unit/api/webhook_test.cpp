// The webhook records as the API sends them: the delivery filter's query, the outcome
// text, which deliveries can be replayed, and a payload kept byte for byte.
#include "api/webhook.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "base/json.hpp"

namespace tb {
namespace {

TEST(WebhookRecords, FilterQueryOutcomeAndReplayable) {
  EXPECT_EQ((api::DeliveryFilter{"", "", 0}).query(), "");
  EXPECT_EQ((api::DeliveryFilter{"", "", -3}).query(), "");
  EXPECT_EQ((api::DeliveryFilter{"", "failed", 20}).query(), "?limit=20&status=failed");
  EXPECT_EQ((api::DeliveryFilter{"E", "failed", 20}).query(), "?endpoint_id=E&limit=20&status=failed");
  EXPECT_EQ((api::DeliveryFilter{"a b&c", "", 0}).query(), "?endpoint_id=a+b%26c");

  api::WebhookDelivery d;
  EXPECT_EQ(d.DescribeOutcome(), "no response yet");
  d.LastError = "";
  EXPECT_EQ(d.DescribeOutcome(), "no response yet");
  d.LastError = "connection refused";
  EXPECT_EQ(d.DescribeOutcome(), "no response (connection refused)");
  d.LastStatusCode = 502;
  EXPECT_EQ(d.DescribeOutcome(), "HTTP 502");

  for (auto [type, replayable] : {std::pair{"webhook.test", false}, {"webhook.tests", true}, {"Webhook.test", true},
                                  {"orders/paid", true}}) {
    d.EventType = type;
    EXPECT_EQ(d.Replayable(), replayable) << type;
  }
}

TEST(WebhookRecords, PayloadKeepsItsBytes) {
  auto v = json::parse(R"({"id":"d1","event_type":"orders/paid","payload":{"b": 1.50, "a":"\u003c"}})", {.keepRaw = true});
  ASSERT_TRUE(v);
  api::DeliveryPayload p;
  ASSERT_TRUE(api::fromJSON(*v, p));
  EXPECT_EQ(p.Payload, R"({"b": 1.50, "a":"\u003c"})");
}

}  // namespace
}  // namespace tb

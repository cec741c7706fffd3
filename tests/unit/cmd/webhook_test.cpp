// `webhook listen` driven with a fake context and a scripted fetcher: what it forwards,
// how it signs, and the one line it prints for each forward or failure.
#include "cmd/webhook/webhook.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "api/webhook.hpp"
#include "cmd/exit.hpp"
#include "fakes/context.hpp"
#include "fakes/http.hpp"
#include "webhooks/signing.hpp"

namespace tb {
namespace {

// A fetcher whose polls are scripted: each poll takes the next list (or error); the
// command is cancelled when the script runs out.
class ScriptedFetcher : public PayloadFetcher {
 public:
  explicit ScriptedFetcher(const CancelContext& cancel) : cancel_(cancel) {}
  // Each poll pops the front entry, so the order here is the order the command sees. An entry may
  // hold an error instead of a list.
  std::deque<Result<std::vector<api::WebhookDelivery>>> polls;
  // Ids passed to GetDeliveryPayload, in call order. Tests use this to check which deliveries were
  // forwarded and in what order.
  std::vector<std::string> payloadsAsked;
  // One filter per ListDeliveries call, including a call that finds the script already empty.
  std::vector<api::DeliveryFilter> filters;
  // When set, every payload request fails with this error instead of returning a body.
  std::optional<Error> payloadError;

  Result<std::vector<api::WebhookDelivery>> ListDeliveries(const CancelContext&, const api::DeliveryFilter& f) override {
    filters.push_back(f);
    // Polled past the script: cancel and fail, so the command has nothing further to forward.
    if (polls.empty()) {
      cancel_.cancel();
      return fail(std::string("cancelled"));
    }
    auto r = std::move(polls.front());
    polls.pop_front();
    // Cancelling as the last entry is taken lets the command handle that entry and then stop. A
    // run of runWebhookListen therefore ends after the scripted polls.
    if (polls.empty()) cancel_.cancel();
    return r;
  }
  Result<api::DeliveryPayload> GetDeliveryPayload(const CancelContext&, std::string_view id) override {
    payloadsAsked.emplace_back(id);
    if (payloadError) return fail(*payloadError);
    // The body embeds the id, so id "new1" gives {"order": "new1"}. A forward's body thus shows
    // which delivery it came from; the event type is fixed.
    return api::DeliveryPayload{std::string(id), "orders/paid", R"({"order": ")" + std::string(id) + R"("})"};
  }

 private:
  CancelContext cancel_;
};

// Builds a succeeded delivery. Tests give backlog items smaller CreatedAt seconds than new ones.
api::WebhookDelivery delivery(const std::string& id, int64_t sec, const std::string& type = "orders/paid") {
  api::WebhookDelivery d;
  d.ID = id;
  d.EventType = type;
  d.Status = "succeeded";
  d.CreatedAt = Time{sec, 0, 0};
  return d;
}

class ListenTest : public ::testing::Test {
 protected:
  fakes::FakeContext ctx;
  fakes::FakeTransport http;
  // Built here from ctx.cancel before SetUp replaces that context, which is why SetUp rebuilds it.
  ScriptedFetcher fetcher{ctx.cancel};
  ListenOptions opts;

  void SetUp() override {
    ctx.cancel = CancelContext::background().withCancel();
    // Rebuilt so the fetcher cancels the same context the command runs under. The fetcher built at
    // construction holds the context from before the line above.
    fetcher = ScriptedFetcher(ctx.cancel);
    ctx.http = [this]() -> http::Transport& { return http; };
    opts.forwardTo = "http://127.0.0.1:3000/webhooks";
    // A one-millisecond interval keeps the scripted polls from slowing the test.
    opts.interval = std::chrono::milliseconds(1);
  }
};

TEST_F(ListenTest, SkipsTheBacklogAndForwardsNewDeliveriesOnceSignedInOrder) {
  opts.secret = "whgxl_GkQU2h4JPWokZwrDPK2CPUAMx9UaZoTo";
  // The first successful poll is the backlog: "old" is taken as seen and never forwarded.
  fetcher.polls.push_back(std::vector{delivery("old", 100)});
  // Deliveries arrive out of order. new1 (200) is forwarded before new2 (300), following
  // CreatedAt, while "old" is skipped.
  fetcher.polls.push_back(std::vector{delivery("new2", 300), delivery("old", 100), delivery("new1", 200)});
  // Both new deliveries come again. payloadsAsked staying at two shows that each delivery is
  // forwarded once.
  fetcher.polls.push_back(std::vector{delivery("new2", 300), delivery("new1", 200)});
  // The first forward gets 200 and the second 500. Both statuses are printed, and a 500 does not
  // fail the command.
  http.respond(200).respond(500);
  ASSERT_TRUE(runWebhookListen(ctx, fetcher, opts));

  EXPECT_EQ(fetcher.payloadsAsked, (std::vector<std::string>{"new1", "new2"}));
  ASSERT_EQ(http.requests.size(), 2u);
  const http::Request& r = http.requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, opts.forwardTo);
  EXPECT_EQ(*r.body, R"({"order": "new1"})");
  EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(r.headers.get("Webhook-Id"), "new1");
  // Both forwards print the same time although their CreatedAt values (200 and 300) differ, so
  // neither the header nor the printed time comes from CreatedAt.
  EXPECT_EQ(r.headers.get("Webhook-Timestamp"), "1714557600");
  EXPECT_EQ(r.headers.get("Webhook-Event-Type"), "orders/paid");
  // The expected signature is recomputed from the key, id, timestamp and body. The test therefore
  // checks which inputs were signed rather than a fixed digest.
  EXPECT_EQ(r.headers.get("Webhook-Signature"),
            *sign(*signingKeyFrom(opts.secret), "new1", "1714557600", R"({"order": "new1"})"));
  // Forwards read at most 4096 bytes of the receiver's reply and give up after 30 seconds.
  EXPECT_EQ(r.bodyLimit, std::optional<size_t>(4096));
  EXPECT_EQ(r.timeout, std::chrono::seconds(30));
  // Every poll asks for up to 50 deliveries with no status filter.
  for (const auto& f : fetcher.filters) {
    EXPECT_EQ(f.Limit, 50);
    EXPECT_EQ(f.Status, "");
  }
  // The event type is padded to a fixed width before the arrow, so the lines align.
  EXPECT_EQ(ctx.outText(),
            "Forwarding to http://127.0.0.1:3000/webhooks. Ctrl-C to stop.\n"
            "10:00:00  orders/paid            → 200\n"
            "10:00:00  orders/paid            → 500\n");
}

TEST_F(ListenTest, WithoutSecretForwardsUnsignedAndWarns) {
  // With skipBacklog off, the first poll's delivery is forwarded rather than taken as backlog.
  opts.skipBacklog = false;
  opts.endpoint = "whe_1";
  fetcher.polls.push_back(std::vector{delivery("a", 100)});
  // A transport error takes the place of the status after the arrow, still on one line.
  http.failWith("Post \"http://127.0.0.1:3000/webhooks\": connection refused");
  ASSERT_TRUE(runWebhookListen(ctx, fetcher, opts));
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_FALSE(http.requests[0].headers.has("Webhook-Signature"));
  EXPECT_TRUE(http.requests[0].headers.has("Webhook-Id"));
  // The endpoint option reaches each poll as the filter's EndpointID.
  EXPECT_EQ(fetcher.filters[0].EndpointID, "whe_1");
  EXPECT_EQ(ctx.outText(),
            "No --secret given, so forwards carry no signature. A receiver that verifies will reject them.\n"
            "Forwarding to http://127.0.0.1:3000/webhooks. Ctrl-C to stop.\n"
            "10:00:00  orders/paid            → Post \"http://127.0.0.1:3000/webhooks\": connection refused\n");
}

TEST_F(ListenTest, AFailedFirstPollLeavesTheBacklogToTheFirstThatSucceeds) {
  // A failed first poll is printed and retried; it does not count as the backlog poll.
  fetcher.polls.push_back(fail(std::string("GET /api/v1/webhook-deliveries: could not reach the api")));
  // This first successful poll becomes the backlog, so "old" is skipped here and on the next poll.
  fetcher.polls.push_back(std::vector{delivery("old", 100)});
  fetcher.polls.push_back(std::vector{delivery("old", 100), delivery("new", 200)});
  http.respond(204);
  opts.secret = "whsec_";
  ASSERT_TRUE(runWebhookListen(ctx, fetcher, opts));
  EXPECT_EQ(fetcher.payloadsAsked, (std::vector<std::string>{"new"}));
  EXPECT_NE(ctx.outText().find("poll failed, retrying: GET /api/v1/webhook-deliveries: could not reach the api\n"),
            std::string::npos);
  EXPECT_NE(ctx.outText().find("No --secret given"), std::string::npos);  // only the prefix: no key
}

TEST_F(ListenTest, PayloadFailuresAndBadUrlsPrintOneLineAndMoveOn) {
  opts.skipBacklog = false;
  // With payloads failing, the delivery gets one printed line with the error, and nothing is sent
  // to the receiver.
  fetcher.payloadError = Error("GET /api/v1/webhook-deliveries/a/payload: the api key lacks the \"read_orders\" scope");
  fetcher.polls.push_back(std::vector{delivery("a", 100)});
  ASSERT_TRUE(runWebhookListen(ctx, fetcher, opts));
  EXPECT_NE(ctx.outText().find("10:00:00  orders/paid            could not read payload: GET "
                               "/api/v1/webhook-deliveries/a/payload: the api key lacks the \"read_orders\" scope\n"),
            std::string::npos);
  EXPECT_TRUE(http.requests.empty());

  // A fresh context and fetcher are needed, since the first run cancelled ctx.cancel and used up
  // its script.
  fakes::FakeContext ctx2;
  ctx2.cancel = CancelContext::background().withCancel();
  ScriptedFetcher f2(ctx2.cancel);
  f2.polls.push_back(std::vector{delivery("b", 100)});
  // A URL without a scheme fails for each delivery on that delivery's line, and the run still
  // succeeds. opts still has skipBacklog false from above.
  opts.forwardTo = "localhost:3000/webhooks";
  ASSERT_TRUE(runWebhookListen(ctx2, f2, opts));
  EXPECT_NE(ctx2.outText().find("orders/paid            bad forward url: parse \"localhost:3000/webhooks\": missing "
                                "protocol scheme\n"),
            std::string::npos);
}

// The secret is checked before anything else: the run returns exit code 2, prints nothing and
// makes no poll.
TEST_F(ListenTest, AnUndecodableSecretFailsBeforePrintingAnything) {
  opts.secret = "whsec_%%%";
  auto st = runWebhookListen(ctx, fetcher, opts);
  ASSERT_FALSE(st);
  EXPECT_EQ(ExitCodeFor(st), 2);
  EXPECT_EQ(ctx.outText(), "");
  EXPECT_TRUE(fetcher.filters.empty());
}

}  // namespace
}  // namespace tb

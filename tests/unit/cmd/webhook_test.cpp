#include "cmd/webhook.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "api/webhook.hpp"
#include "base/hmac.hpp"
#include "base/random.hpp"
#include "cmd/exit.hpp"
#include "fakes/context.hpp"
#include "fakes/http.hpp"
#include "scaffold/scaffold.hpp"

namespace tb {
namespace {

TEST(WebhookSign, ReproducesTheStandardWebhooksTestVector) {
  auto key = signingKeyFrom("whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw");
  ASSERT_TRUE(key);
  auto sig = sign(*key, "msg_p5jXN8AQM9LWM0D4loKWxJek", "1614265330", R"({"test": 2432232314})");
  ASSERT_TRUE(sig);
  EXPECT_EQ(*sig, "v1,g0hM9SsE+OTPJTGt/tmIKtSyZlE3uFJELVlNIOLJ1OE=");
}

TEST(WebhookSign, HmacMatchesRfc4231Case2) {
  auto mac = hmacSHA256("Jefe", "what do ya want for nothing?");
  ASSERT_TRUE(mac);
  EXPECT_EQ(hexEncode(*mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(WebhookSign, SigningKeyFromSecretTexts) {
  struct Case {
    const char* secret;
    std::optional<std::string> key;  // nothing: a usage error
  };
  const std::string bytes = *signingKeyFrom("whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw");
  const Case cases[] = {
      {"", std::string()},
      {"  \n", std::string()},
      {"whsec_", std::string()},                               // only the prefix: no key, forwards unsigned
      {"MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw", bytes},            // bare Base64
      {"  whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw\n", bytes},  // surrounding space and a newline
      {"whsec_MfKQ9r8GKYqrTwjU\nPD8ILPZIo2LaLaSw", bytes},    // a line break inside is ignored
      {"whsec_c2VjcmV0", std::string("secret")},
      {"whsec_c2VjcmV0Cg", std::nullopt},  // padding missing
      {"whsec_not base64!", std::nullopt},
      {"WHSEC_c2VjcmV0", std::nullopt},  // the prefix is case-sensitive, so the whole text is decoded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secret);
    auto key = signingKeyFrom(c.secret);
    if (!c.key) {
      ASSERT_FALSE(key);
      EXPECT_TRUE(key.error().is(ErrUsage));
      EXPECT_EQ(key.error().message(), "--secret is not a valid signing secret; it looks like whsec_BASE64: usage");
      continue;
    }
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(*key, *c.key);
  }
}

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

TEST(WebhookRecords, PollIntervalOfZeroOrBelowIsThreeSeconds) {
  EXPECT_EQ(pollInterval(Duration::zero()), std::chrono::seconds(3));
  EXPECT_EQ(pollInterval(-std::chrono::seconds(1)), std::chrono::seconds(3));
  EXPECT_EQ(pollInterval(std::chrono::milliseconds(250)), std::chrono::milliseconds(250));
}

// The ticker reads the context's clock, so a poll can move time: a slow poll is followed at
// once by one more, and a clock set back waits one interval, not until it catches up.
TEST(WebhookTicker, SlowPollsAndAClockSetBack) {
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

TEST(WebhookRecords, PayloadKeepsItsBytes) {
  auto v = json::parse(R"({"id":"d1","event_type":"orders/paid","payload":{"b": 1.50, "a":"\u003c"}})", {.keepRaw = true});
  ASSERT_TRUE(v);
  api::DeliveryPayload p;
  ASSERT_TRUE(api::fromJSON(*v, p));
  EXPECT_EQ(p.Payload, R"({"b": 1.50, "a":"\u003c"})");
}

TEST(Scaffold, RenderLanguages) {
  EXPECT_EQ(scaffold::joinLanguages(), "node, python");
  auto node = scaffold::Render("Node");
  ASSERT_TRUE(node);
  ASSERT_EQ(node->size(), 2u);
  EXPECT_NE(node->at("verify.js").find("timingSafeEqual"), std::string::npos);
  EXPECT_NE(node->at("server.js").find("TAMBOREL_WEBHOOK_SECRET is not set"), std::string::npos);
  auto py = scaffold::Render("PYTHON");
  ASSERT_TRUE(py);
  EXPECT_EQ(py->count("verify.py") + py->count("server.py"), 2u);
  auto ruby = scaffold::Render("ruby");
  ASSERT_FALSE(ruby);
  EXPECT_EQ(ruby.error().message(), "no receiver template for \"ruby\"; available: node, python");
}

// A fetcher whose polls are scripted: each poll takes the next list (or error); the
// command is cancelled when the script runs out.
class ScriptedFetcher : public PayloadFetcher {
 public:
  explicit ScriptedFetcher(const CancelContext& cancel) : cancel_(cancel) {}
  std::deque<Result<std::vector<api::WebhookDelivery>>> polls;
  std::vector<std::string> payloadsAsked;
  std::vector<api::DeliveryFilter> filters;
  std::optional<Error> payloadError;

  Result<std::vector<api::WebhookDelivery>> ListDeliveries(const CancelContext&, const api::DeliveryFilter& f) override {
    filters.push_back(f);
    if (polls.empty()) {
      cancel_.cancel();
      return fail(std::string("cancelled"));
    }
    auto r = std::move(polls.front());
    polls.pop_front();
    if (polls.empty()) cancel_.cancel();
    return r;
  }
  Result<api::DeliveryPayload> GetDeliveryPayload(const CancelContext&, std::string_view id) override {
    payloadsAsked.emplace_back(id);
    if (payloadError) return fail(*payloadError);
    return api::DeliveryPayload{std::string(id), "orders/paid", R"({"order": ")" + std::string(id) + R"("})"};
  }

 private:
  CancelContext cancel_;
};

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
  ScriptedFetcher fetcher{ctx.cancel};
  ListenOptions opts;

  void SetUp() override {
    ctx.cancel = CancelContext::background().withCancel();
    fetcher = ScriptedFetcher(ctx.cancel);
    ctx.http = [this]() -> http::Transport& { return http; };
    opts.forwardTo = "http://127.0.0.1:3000/webhooks";
    opts.interval = std::chrono::milliseconds(1);
  }
};

TEST_F(ListenTest, SkipsTheBacklogAndForwardsNewDeliveriesOnceSignedInOrder) {
  opts.secret = "whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw";
  fetcher.polls.push_back(std::vector{delivery("old", 100)});
  fetcher.polls.push_back(std::vector{delivery("new2", 300), delivery("old", 100), delivery("new1", 200)});
  fetcher.polls.push_back(std::vector{delivery("new2", 300), delivery("new1", 200)});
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
  EXPECT_EQ(r.headers.get("Webhook-Timestamp"), "1714557600");
  EXPECT_EQ(r.headers.get("Webhook-Event-Type"), "orders/paid");
  EXPECT_EQ(r.headers.get("Webhook-Signature"),
            *sign(*signingKeyFrom(opts.secret), "new1", "1714557600", R"({"order": "new1"})"));
  EXPECT_EQ(r.bodyLimit, std::optional<size_t>(4096));
  EXPECT_EQ(r.timeout, std::chrono::seconds(30));
  for (const auto& f : fetcher.filters) {
    EXPECT_EQ(f.Limit, 50);
    EXPECT_EQ(f.Status, "");
  }
  EXPECT_EQ(ctx.outText(),
            "Forwarding to http://127.0.0.1:3000/webhooks. Ctrl-C to stop.\n"
            "10:00:00  orders/paid            → 200\n"
            "10:00:00  orders/paid            → 500\n");
}

TEST_F(ListenTest, WithoutSecretForwardsUnsignedAndWarns) {
  opts.skipBacklog = false;
  opts.endpoint = "whe_1";
  fetcher.polls.push_back(std::vector{delivery("a", 100)});
  http.failWith("Post \"http://127.0.0.1:3000/webhooks\": connection refused");
  ASSERT_TRUE(runWebhookListen(ctx, fetcher, opts));
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_FALSE(http.requests[0].headers.has("Webhook-Signature"));
  EXPECT_TRUE(http.requests[0].headers.has("Webhook-Id"));
  EXPECT_EQ(fetcher.filters[0].EndpointID, "whe_1");
  EXPECT_EQ(ctx.outText(),
            "No --secret given, so forwards carry no signature. A receiver that verifies will reject them.\n"
            "Forwarding to http://127.0.0.1:3000/webhooks. Ctrl-C to stop.\n"
            "10:00:00  orders/paid            → Post \"http://127.0.0.1:3000/webhooks\": connection refused\n");
}

TEST_F(ListenTest, AFailedFirstPollLeavesTheBacklogToTheFirstThatSucceeds) {
  fetcher.polls.push_back(fail(std::string("GET /api/v1/webhook-deliveries: could not reach the api")));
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
  fetcher.payloadError = Error("GET /api/v1/webhook-deliveries/a/payload: the api key lacks the \"read_orders\" scope");
  fetcher.polls.push_back(std::vector{delivery("a", 100)});
  ASSERT_TRUE(runWebhookListen(ctx, fetcher, opts));
  EXPECT_NE(ctx.outText().find("10:00:00  orders/paid            could not read payload: GET "
                               "/api/v1/webhook-deliveries/a/payload: the api key lacks the \"read_orders\" scope\n"),
            std::string::npos);
  EXPECT_TRUE(http.requests.empty());

  fakes::FakeContext ctx2;
  ctx2.cancel = CancelContext::background().withCancel();
  ScriptedFetcher f2(ctx2.cancel);
  f2.polls.push_back(std::vector{delivery("b", 100)});
  opts.forwardTo = "localhost:3000/webhooks";
  ASSERT_TRUE(runWebhookListen(ctx2, f2, opts));
  EXPECT_NE(ctx2.outText().find("orders/paid            bad forward url: parse \"localhost:3000/webhooks\": missing "
                                "protocol scheme\n"),
            std::string::npos);
}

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

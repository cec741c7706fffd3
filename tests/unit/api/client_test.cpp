#include "api/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cmd/exit.hpp"
#include "fakes/http.hpp"

namespace tb::api {
namespace {

using namespace std::chrono_literals;

// A record as the endpoint groups write them.
struct Item {
  std::string id;
  int64_t count = 0;
};
bool fromJSON(const json::Value& v, Item& out) {
  return readMember(v, "id", out.id) && readMember(v, "count", out.count);
}
// A record whose encoding can fail.
struct Draft {
  std::string document;
};
Result<json::Value> toJSON(const Draft& d) {
  auto v = json::parse(d.document);
  if (!v) return fail(v.error());
  return *v;
}

class ClientTest : public ::testing::Test {
 protected:
  fakes::FakeTransport http;
  Client c{"https://api.test", "tok", http};
  CancelContext ctx = CancelContext::background().withCancel();
  std::vector<Duration> waits;

  void SetUp() override {
    // The waits between attempts are recorded, not slept.
    c.sleep = [this](const CancelContext& ctx, Duration d) {
      waits.push_back(d);
      return !ctx.done();
    };
  }
};

bool isKey(const std::string& s) {
  if (s.size() != 32) return false;
  for (char ch : s) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

TEST_F(ClientTest, GetCarriesKeyAndAcceptButNoIdempotencyKeyOrBody) {
  http.respond(200, R"({"data":{"id":"a","count":3},"page":{}})");
  auto item = c.do_<Item>(ctx, "GET", "/api/v1/items/a");
  ASSERT_TRUE(item) << item.error().message();
  EXPECT_EQ(item->id, "a");
  EXPECT_EQ(item->count, 3);
  ASSERT_EQ(http.requests.size(), 1u);
  const http::Request& r = http.requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "https://api.test/api/v1/items/a");
  EXPECT_EQ(r.headers.get("Authorization"), "Bearer tok");
  EXPECT_EQ(r.headers.get("Accept"), "application/json");
  EXPECT_FALSE(r.headers.has("Idempotency-Key"));
  EXPECT_FALSE(r.headers.has("Content-Type"));
  EXPECT_FALSE(r.body.has_value());
  EXPECT_EQ(r.timeout, 30s);
}

TEST_F(ClientTest, BaseAndPathAreJoinedAsTheyStand) {
  Client slash("http://127.0.0.1:9/", "tok", http);
  http.respond(204);
  ASSERT_TRUE(slash.do_(ctx, "DELETE", "/api/v1/x"));
  EXPECT_EQ(http.requests[0].url, "http://127.0.0.1:9//api/v1/x");
}

TEST_F(ClientTest, WritesCarryOneIdempotencyKeyOnEveryAttempt) {
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
    SCOPED_TRACE(method);
    http.requests.clear();
    http.respond(503).failWith().respond(200, R"({"data":{"id":"n"}})");
    json::Value in = json::Value::object();
    in.set("name", "x<y");
    auto out = c.do_<Item>(ctx, method, "/api/v1/items", in);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->id, "n");
    ASSERT_EQ(http.requests.size(), 3u);
    std::string key = http.requests[0].headers.get("Idempotency-Key");
    EXPECT_TRUE(isKey(key)) << key;
    for (const http::Request& r : http.requests) {
      EXPECT_EQ(r.method, method);
      EXPECT_EQ(r.headers.get("Idempotency-Key"), key);
      EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
      EXPECT_EQ(r.body, R"({"name":"x\u003cy"})");
    }
  }
  // Each request has a key of its own.
  http.requests.clear();
  http.respond(204).respond(204);
  ASSERT_TRUE(c.do_(ctx, "POST", "/a"));
  ASSERT_TRUE(c.do_(ctx, "POST", "/a"));
  EXPECT_NE(http.requests[0].headers.get("Idempotency-Key"), http.requests[1].headers.get("Idempotency-Key"));
}

TEST_F(ClientTest, HeadGetsNoKeyAndAFailingRandomSourceSendsNone) {
  http.respond(200).respond(200);
  ASSERT_TRUE(c.do_(ctx, "HEAD", "/h"));
  c.random = [](std::span<uint8_t>) { return false; };
  EXPECT_EQ(c.newIdempotencyKey(), "");
  ASSERT_TRUE(c.do_(ctx, "POST", "/p"));
  EXPECT_FALSE(http.requests[0].headers.has("Idempotency-Key"));
  EXPECT_FALSE(http.requests[1].headers.has("Idempotency-Key"));
}

TEST_F(ClientTest, ServerErrorThreeTimesWaitsByBackoffAndReturnsTheLastError) {
  http.respond(503, R"({"error":{"message":"first"}})")
      .respond(503, R"({"error":{"message":"second"}})")
      .respond(503, R"({"error":{"code":"unavailable","message":"third"}})");
  auto st = c.do_(ctx, "GET", "/x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "GET /x: third [unavailable]");
  EXPECT_EQ(ExitCodeFor(st), 1);
  EXPECT_EQ(http.requests.size(), 3u);
  EXPECT_EQ(waits, (std::vector<Duration>{400ms, 800ms}));
}

TEST_F(ClientTest, RetryAfterIsHonouredOnceAndNeverCarriedToTheNextRequest) {
  http.respond(429, "", {{"Retry-After", "2"}}).respond(429).respond(200, R"({"data":{"id":"ok"}})");
  auto item = c.do_<Item>(ctx, "GET", "/x");
  ASSERT_TRUE(item) << item.error().message();
  EXPECT_EQ(waits, (std::vector<Duration>{2s, 800ms}));

  // The third answer asks for 7 s, but no wait follows it; the next request starts afresh.
  waits.clear();
  for (int i = 0; i < 3; i++) http.respond(503, "", {{"Retry-After", "7"}});
  EXPECT_FALSE(c.do_(ctx, "GET", "/x"));
  EXPECT_EQ(waits, (std::vector<Duration>{7s, 7s}));
  waits.clear();
  http.respond(503).respond(204);
  EXPECT_TRUE(c.do_(ctx, "GET", "/x"));
  EXPECT_EQ(waits, (std::vector<Duration>{400ms}));
}

TEST_F(ClientTest, RetryAfterReadsWholeSecondsOnly) {
  struct Case {
    const char* header;
    Duration want;
  } cases[] = {
      {"2", 2s},
      {" 3 ", 3s},
      {"0", 0s},
      {"+4", 4s},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 9s},
      {"-1", 9s},
      {"1.5", 9s},
      {"", 9s},
      {"abc", 9s},
      {"99999999999999999999999", Client::MaxRetryAfter},
  };
  for (const Case& tc : cases) {
    http::Response r;
    r.status = 503;
    if (*tc.header) r.headers.set("Retry-After", tc.header);
    EXPECT_EQ(Client::retryAfter(r, 9s), tc.want) << "Retry-After: " << tc.header;
  }
  // A date falls back to the backoff inside the loop as well.
  http.respond(503, "", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}).respond(503, "", {{"Retry-After", "-1"}}).respond(204);
  EXPECT_TRUE(c.do_(ctx, "GET", "/x"));
  EXPECT_EQ(waits, (std::vector<Duration>{400ms, 800ms}));
}

TEST_F(ClientTest, ErrorResponsesMapToSentinelsAndTexts) {
  struct Case {
    int status;
    const char* body;
    const char* want;
    int exit;
  } cases[] = {
      {404, R"({"error":{"code":"","message":""}})", "GET /x: http 404 (not found)", 5},
      {404, R"({"error":{"message":"no such template"}})", "GET /x: no such template (not found)", 5},
      {422, R"({"error":{"code":"validation_failed","message":"name is required"}})",
       "GET /x: name is required [validation_failed]", 1},
      {401, "", "GET /x: http 401 (the api key was rejected)", 3},
      {403, R"({"error":{"message":"forbidden"}})", "GET /x: forbidden (the api key was rejected)", 3},
      {402, "", "GET /x: http 402 (the store is out of storage allowance)", 1},
      {409, R"({"error":{"code":"conflict","message":"moved on"}})",
       "GET /x: moved on (the resource changed since you read it)", 4},
      {412, "", "GET /x: http 412 (the resource changed since you read it)", 4},
      {413, "<html>too big</html>", "GET /x: http 413 (the file is too large to upload)", 1},
      {400, "not json", "GET /x: http 400", 1},
      {418, R"({"error":{"code":7,"message":"teapot"}})", "GET /x: teapot", 1},
      {400, R"({"error":"flat text"})", "GET /x: http 400", 1},
      {422, R"({"error":{"code":"bad\u001b[2J","message":"x\r\nPushed\u202e"}})",
       R"(GET /x: x\r\nPushed\u202e [bad\x1b[2J])", 1},
  };
  for (const Case& tc : cases) {
    http.respond(tc.status, tc.body);
    auto st = c.do_(ctx, "GET", "/x");
    ASSERT_FALSE(st) << tc.status;
    EXPECT_EQ(st.error().message(), tc.want);
    EXPECT_EQ(ExitCodeFor(st), tc.exit) << tc.want;
  }
  EXPECT_EQ(http.requests.size(), std::size(cases));  // none of them is retried
  EXPECT_TRUE(waits.empty());
}

TEST_F(ClientTest, SuccessBodiesThatDoNotFitTheResult) {
  struct Case {
    int status;
    const char* body;
    const char* want;  // empty: success
  } cases[] = {
      {200, R"({"page":{}})", "GET /x: unexpected response shape"},
      {200, R"({"data":[1,2]})", "GET /x: unexpected response shape"},
      {200, R"({"data":{"id":5}})", "GET /x: unexpected response shape"},
      {200, "null", "GET /x: unexpected response shape"},
      {200, "[]", "GET /x: could not read the response"},
      {200, "<html>", "GET /x: could not read the response"},
      {204, "", "GET /x: could not read the response"},
      {200, R"({"data":{"id":"a","extra":true}})", ""},
      {200, R"({"data":null})", ""},
  };
  for (const Case& tc : cases) {
    http.respond(tc.status, tc.body);
    auto item = c.do_<Item>(ctx, "GET", "/x");
    if (*tc.want) {
      ASSERT_FALSE(item) << tc.body;
      EXPECT_EQ(item.error().message(), tc.want) << tc.body;
    } else {
      EXPECT_TRUE(item) << tc.body << ": " << item.error().message();
    }
  }
  // Without a place for a result the body is not looked at.
  http.respond(204, "").respond(200, "<html>");
  EXPECT_TRUE(c.do_(ctx, "DELETE", "/x"));
  EXPECT_TRUE(c.do_(ctx, "POST", "/x"));
}

TEST_F(ClientTest, DecodeDataWithoutMethodAndPath) {
  http::Response r;
  r.status = 200;
  std::vector<Item> items;
  Decode into = [&](const json::Value& d) { return api::fromJSON(d, items); };
  r.body = R"({"data":[{"id":"a"},{"id":"b","count":2}]})";
  ASSERT_TRUE(Client::decodeData(r, into));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].count, 2);
  r.body = "garbage";
  EXPECT_EQ(Client::decodeData(r, into).error().message(), "could not read the response");
  r.body = R"({"data":{"id":"a"}})";
  EXPECT_EQ(Client::decodeData(r, into).error().message(), "unexpected response shape");
}

TEST_F(ClientTest, DoJSONGivesTheDataAsItStands) {
  http.respond(200, R"({"data":{"b":1,"a":[true,null]}})");
  json::Value in = json::Value::object();
  in.set("q", 1);
  auto v = c.doJSON(ctx, "POST", "/x", &in);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(json::write(*v), R"({"b":1,"a":[true,null]})");
  EXPECT_EQ(http.requests[0].body, R"({"q":1})");
}

TEST_F(ClientTest, NetworkFailuresAreRetriedWithoutTheirCause) {
  http.failWith("dial tcp: connection refused").respond(200, R"({"data":{"id":"z"}})");
  auto item = c.do_<Item>(ctx, "GET", "/x");
  ASSERT_TRUE(item) << item.error().message();
  EXPECT_EQ(item->id, "z");

  http.failWith().failWith().failWith();
  auto st = c.do_(ctx, "PATCH", "/y");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "PATCH /y: could not reach the api");
  EXPECT_EQ(http.requests.size(), 5u);
}

TEST_F(ClientTest, RequestsThatCannotBeBuiltAreNotSent) {
  struct Case {
    const char* method;
    const char* path;
    const char* token;
  } cases[] = {
      {"GE T", "/x", "tok"},
      {"", "/x", "tok"},
      {"GET", "/x\n", "tok"},
      {"GET", "/x", "tok\r\nX-Injected: 1"},
  };
  for (const Case& tc : cases) {
    c.token = tc.token;
    auto st = c.do_(ctx, tc.method, tc.path);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), sprintf("build request for %s %s", tc.method, tc.path));
  }
  c.token = "tok";
  auto st = c.do_(ctx, "PUT", "/draft", Draft{"{not json"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "encode request for PUT /draft");
  EXPECT_TRUE(http.requests.empty());
  http.respond(204);
  EXPECT_TRUE(c.do_(ctx, "PUT", "/draft", Draft{R"({"b": [1, 2]})"}));
  EXPECT_EQ(http.requests.at(0).body, R"({"b":[1,2]})");
}

TEST_F(ClientTest, MissingHttpLibraryIsReportedAtOnce) {
  http.then([](const http::Request&, const CancelContext&) -> Result<http::Response> {
    return fail(Error("could not load libcurl.so.4", {http::ErrNoLibrary}));
  });
  auto st = c.do_(ctx, "GET", "/x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "GET /x: could not load libcurl.so.4");
  EXPECT_EQ(http.requests.size(), 1u);
}

TEST_F(ClientTest, CancellationEndsTheRequestWithTheContextsError) {
  // Cancelled while the first exchange is in flight: no further attempt, no wait.
  http.then([this](const http::Request&, const CancelContext&) -> Result<http::Response> {
    ctx.cancel();
    return fail("context canceled");
  });
  auto st = c.do_(ctx, "POST", "/x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "POST /x: context canceled");
  EXPECT_TRUE(st.error().is(ErrCanceled));
  EXPECT_EQ(ExitCodeFor(st), 1);
  EXPECT_EQ(http.requests.size(), 1u);
}

TEST(ClientWait, CancellationDuringTheWaitReturnsAtOnce) {
  fakes::FakeTransport http;
  Client c("https://api.test", "tok", http);  // real waits through the context
  c.backoff = [](int) { return std::chrono::seconds(30); };
  http.respond(503).respond(200);
  CancelContext ctx = CancelContext::background().withCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    ctx.cancel();
  });
  auto t0 = std::chrono::steady_clock::now();
  auto st = c.do_(ctx, "GET", "/x");
  auto took = std::chrono::steady_clock::now() - t0;
  canceller.join();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "GET /x: context canceled");
  EXPECT_EQ(http.requests.size(), 1u);
  EXPECT_LT(took, 5s);  // far below the 30 s wait
}

TEST(ClientWait, DefaultWaitsAreRealDelays) {
  fakes::FakeTransport http;
  Client c("https://api.test", "tok", http);
  http.respond(500).respond(204);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.do_(CancelContext::background(), "GET", "/x"));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 390ms);
  EXPECT_LT(took, 5s);
}

TEST_F(ClientTest, RawReturnsEveryResponseThatIsNotRetried) {
  http.respond(404, R"({"error":{"message":"gone"}})", {{"x-request-id", "req_1"}, {"Set-Cookie", "a"}, {"set-cookie", "b"}});
  auto r = c.Raw(ctx, "GET", "/api/v1/nope?x=1");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, R"({"error":{"message":"gone"}})");
  EXPECT_EQ(r->headers.get("X-Request-Id"), "req_1");
  EXPECT_EQ(r->headers.values("Set-Cookie"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(http.requests[0].url, "https://api.test/api/v1/nope?x=1");

  http.respond(429, "", {{"Retry-After", "1"}}).respond(201, "{}");
  r = c.Raw(ctx, "POST", "/api/v1/x", std::string_view(R"({"a":1})"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(waits, (std::vector<Duration>{1s}));
  EXPECT_EQ(http.requests[1].headers.get("Content-Type"), "application/json");
  EXPECT_EQ(http.requests[1].body, R"({"a":1})");
  EXPECT_EQ(http.requests[1].headers.get("Idempotency-Key"), http.requests[2].headers.get("Idempotency-Key"));

  http.respond(500, "x").respond(502).respond(503, "{}");
  r = c.Raw(ctx, "DELETE", "/api/v1/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "DELETE /api/v1/x: the api returned 503");
}

}  // namespace
}  // namespace tb::api

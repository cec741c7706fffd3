// The API client and its transport against the platform emulator (a real HTTP server
// with fault injection). Skipped when the emulator binary has not been built.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "api/client.hpp"
#include "cmd/exit.hpp"

extern char** environ;

namespace tb::api {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path emulatorBinary() {
  if (const char* p = std::getenv("TAMBOREL_EMULATOR_BIN"); p != nullptr && *p != 0) return p;
  return fs::read_symlink("/proc/self/exe").parent_path() / "tamborel-emulator";
}

// One emulator process for the whole suite, reset before each test, with its own
// transport for control calls (so the client's connections can be counted apart).
class EmulatorTest : public ::testing::Test {
 protected:
  static inline pid_t pid = 0;
  static inline std::string base;
  static inline std::unique_ptr<http::Transport> control;

  static void SetUpTestSuite() {
    fs::path bin = emulatorBinary();
    if (!fs::exists(bin)) return;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string path = bin.string();
    char* argv[] = {path.data(), const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {0};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr) << "the emulator printed no base URL";
    fclose(f);
    base = line;
    while (!base.empty() && (base.back() == '\n' || base.back() == '\r')) base.pop_back();
    control = http::newCurlTransport();
  }
  static void TearDownTestSuite() {
    control.reset();
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }

  void SetUp() override {
    if (pid <= 0) GTEST_SKIP() << "no emulator binary at " << emulatorBinary();
    ASSERT_EQ(call("POST", "/_emulator/reset").status, 200);
  }

  // A control call; the answer's `data`.
  http::Response call(const std::string& method, const std::string& path, std::optional<std::string> body = {}) {
    http::Request req;
    req.method = method;
    req.url = base + path;
    req.body = std::move(body);
    if (req.body) req.headers.set("Content-Type", "application/json");
    auto r = control->roundTrip(req, CancelContext::background());
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : http::Response{};
  }
  json::Value data(const std::string& path) {
    auto v = json::parse(call("GET", path).body);
    EXPECT_TRUE(v && v->find("data")) << path;
    return v && v->find("data") ? *v->find("data") : json::Value();
  }
  int64_t opened() { return data("/_emulator/connections").find("opened")->asInt().value_or(-1); }
  void fault(const std::string& method, const std::string& path, const std::string& responses) {
    auto r = call("POST", "/_emulator/faults",
                  R"({"method":")" + method + R"(","path":")" + path + R"(","responses":)" + responses + "}");
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // The logged requests to `path`.
  std::vector<json::Value> logged(std::string_view path) {
    std::vector<json::Value> out;
    json::Value log = data("/_emulator/requests");
    for (const json::Value& e : log.items()) {
      if (e.find("path") && e.find("path")->text() == path) out.push_back(e);
    }
    return out;
  }
};

TEST_F(EmulatorTest, OneClientUsesOneConnectionForAHundredRequests) {
  auto t = http::newCurlTransport();
  Client c(base, "emulator-key", *t);
  int64_t before = opened();
  for (int i = 0; i < 100; i++) {
    auto shop = c.doJSON(CancelContext::background(), "GET", "/api/v1/shop");
    ASSERT_TRUE(shop) << shop.error().message();
  }
  EXPECT_EQ(opened() - before, 1);
  EXPECT_EQ(logged("/api/v1/shop").size(), 100u);
}

TEST_F(EmulatorTest, ServerErrorsAreRetriedWithTheSameKeyAfterRealWaits) {
  fault("POST", "/api/v1/storefront-preview-sessions",
        R"([{"status":503,"retry_after":"1"},{"status":503,"body":{"error":{"code":"busy","message":"try later"}}}])");
  auto t = http::newCurlTransport();
  Client c(base, "emulator-key", *t);
  auto t0 = std::chrono::steady_clock::now();
  auto session = c.doJSON(CancelContext::background(), "POST", "/api/v1/storefront-preview-sessions");
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_GE(took, 1s + 800ms - 50ms);  // Retry-After 1, then the second backoff
  EXPECT_LT(took, 10s);
  auto sent = logged("/api/v1/storefront-preview-sessions");
  ASSERT_EQ(sent.size(), 3u);
  std::string key = sent[0].find("headers")->find("Idempotency-Key")->text();
  EXPECT_EQ(key.size(), 32u);
  for (const json::Value& e : sent) EXPECT_EQ(e.find("headers")->find("Idempotency-Key")->text(), key);

  // Three 503s in a row end with the third's message.
  fault("GET", "/api/v1/shop", R"([{"status":503},{"status":502},{"status":503,"body":{"error":{"message":"down"}}}])");
  auto st = c.do_(CancelContext::background(), "GET", "/api/v1/shop");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "GET /api/v1/shop: down");
}

TEST_F(EmulatorTest, ADroppedConnectionIsRetried) {
  fault("GET", "/api/v1/shop", R"([{"drop":true}])");
  auto t = http::newCurlTransport();
  Client c(base, "emulator-key", *t);
  auto shop = c.doJSON(CancelContext::background(), "GET", "/api/v1/shop");
  ASSERT_TRUE(shop) << shop.error().message();
  EXPECT_TRUE(shop->isObject());
}

TEST_F(EmulatorTest, ErrorsAndRawResponsesFromTheRealServer) {
  auto t = http::newCurlTransport();
  Client c(base, "emulator-key", *t);
  auto missing = c.do_(CancelContext::background(), "GET", "/api/v1/storefront-templates/no-such-template");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrNotFound)) << missing.error().message();

  auto raw = c.Raw(CancelContext::background(), "GET", "/api/v1/no-such-endpoint");
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_EQ(raw->status, 404);
  EXPECT_TRUE(json::valid(raw->body)) << raw->body;

  Client wrongKey(base, "not-a-key", *t);
  auto refused = wrongKey.do_(CancelContext::background(), "GET", "/api/v1/shop");
  ASSERT_FALSE(refused);
  EXPECT_EQ(ExitCodeFor(refused), 3) << refused.error().message();
}

TEST_F(EmulatorTest, CancellationEndsAHeldRequestAtOnce) {
  fault("GET", "/api/v1/shop", R"([{"delay_ms":10000}])");
  auto t = http::newCurlTransport();
  Client c(base, "emulator-key", *t);
  CancelContext ctx = CancelContext::background().withCancel();
  std::chrono::steady_clock::time_point cancelledAt;
  std::thread interrupt([&] {
    std::this_thread::sleep_for(300ms);
    cancelledAt = std::chrono::steady_clock::now();
    ctx.cancel();
  });
  auto st = c.do_(ctx, "GET", "/api/v1/shop");
  auto ended = std::chrono::steady_clock::now();
  interrupt.join();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "GET /api/v1/shop: context canceled");
  auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelledAt);
  RecordProperty("cancel_latency_ms", static_cast<int>(latency.count()));
  EXPECT_LT(latency, 500ms);
}

}  // namespace
}  // namespace tb::api

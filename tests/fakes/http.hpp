// A scripted Transport for tests of the API client and of commands: each request is
// recorded and answered with the next scripted step (a response or a transport
// failure). A request beyond the script fails with a text that names it.
//
//   tb::fakes::FakeTransport http;
//   http.respond(503).respond(200, R"({"data":[]})");
//   tb::api::Client c("https://api.test", "tok", http);
//   ...
//   EXPECT_EQ(http.requests.size(), 2u);
//   EXPECT_EQ(http.requests[0].headers.get("Authorization"), "Bearer tok");
//
// With a FakeContext: ctx.http = [&]() -> tb::http::Transport& { return http; };
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "http/transport.hpp"

namespace tb::fakes {

class FakeTransport : public http::Transport {
 public:
  using Step = std::function<Result<http::Response>(const http::Request&, const CancelContext&)>;

  // Every request in the order received.
  std::vector<http::Request> requests;

  // Answers the next request with `status`, `body` and the given header fields.
  FakeTransport& respond(int status, std::string body = {},
                         std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
    http::Response r;
    r.status = status;
    r.body = std::move(body);
    for (const auto& [name, value] : headers) r.headers.add(name, value);
    script_.push_back([r](const http::Request&, const CancelContext&) -> Result<http::Response> { return r; });
    return *this;
  }
  // Fails the next request as a transport would (no connection, time-out).
  FakeTransport& failWith(std::string text = "connect: connection refused") {
    script_.push_back([text](const http::Request&, const CancelContext&) -> Result<http::Response> {
      return fail(text);
    });
    return *this;
  }
  // Answers the next request with whatever `step` does (for example cancel the context).
  FakeTransport& then(Step step) {
    script_.push_back(std::move(step));
    return *this;
  }
  size_t pending() const { return script_.size(); }

  // Safe to call from several threads at once (the steps are taken in arrival order).
  Result<http::Response> roundTrip(const http::Request& req, const CancelContext& ctx) override {
    Step step;
    {
      std::lock_guard lock(mu_);
      requests.push_back(req);
      // A streamed body is recorded as the bytes it sends, read now while its files are open.
      if (!req.pieces.empty()) {
        auto bytes = http::bodyBytes(req);
        if (!bytes) return fail(bytes.error());
        requests.back().body = std::move(*bytes);
        requests.back().pieces.clear();
      }
      if (script_.empty()) return fail(sprintf("fake transport: nothing scripted for %s %s", req.method, req.url));
      step = std::move(script_.front());
      script_.pop_front();
    }
    return step(req, ctx);
  }

 private:
  std::mutex mu_;
  std::deque<Step> script_;
};

}  // namespace tb::fakes

// What the API client makes of any server answer: status lines, header fields
// (Retry-After among them) and bodies, fed to the retry loop, the envelope decoding,
// the error mapping, the paged lists and the passthrough. Also the header table and
// the checks made before a request is sent. Never a crash, at most three attempts per
// request, the same Idempotency-Key on every attempt of a write, and a Retry-After
// delay never above its limit.
//
// Input: answers separated by NUL bytes, each written like an HTTP response: a status
// line of digits, "Name: value" lines, an empty line, the body.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/cancel.hpp"
#include "http/transport.hpp"

namespace http = tb::http;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

http::Response parseAnswer(std::string_view text) {
  http::Response r;
  size_t eol = text.find('\n');
  std::string_view status = text.substr(0, eol);
  for (char c : status.substr(0, 4)) {
    if (c >= '0' && c <= '9') r.status = r.status * 10 + (c - '0');
  }
  text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
  while (!text.empty()) {
    eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    r.headers.add(line.substr(0, colon), std::string(value));
  }
  r.body = std::string(text);
  return r;
}

class Script final : public http::Transport {
 public:
  std::deque<http::Response> answers;
  std::vector<http::Request> requests;

  tb::Result<http::Response> roundTrip(const http::Request& req, const tb::CancelContext&) override {
    requests.push_back(req);
    if (answers.empty()) return tb::fail("no answer");
    http::Response r = std::move(answers.front());
    answers.pop_front();
    if (r.status == 0) return tb::fail("connection reset");  // a status line without digits: a failed exchange
    return r;
  }
};

// Every attempt of one request carried the same key, a write one of 32 hex digits.
void checkAttempts(const Script& s, size_t from) {
  check(s.requests.size() - from <= size_t(tb::api::Client::MaxAttempts));
  for (size_t i = from; i < s.requests.size(); i++) {
    check(s.requests[i].headers.get("Authorization") == "Bearer tok");
    check(s.requests[i].headers.get("Idempotency-Key") == s.requests[from].headers.get("Idempotency-Key"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::deque<http::Response> answers;
  for (int n = 0; n < 32 && !in.empty(); n++) {
    const size_t cut = in.find('\0');
    answers.push_back(parseAnswer(in.substr(0, cut)));
    in = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  }

  // The header table and the request checks, over the names and values as received.
  for (const http::Response& r : answers) {
    (void)tb::api::Client::retryable(r.status);
    check(tb::api::Client::retryAfter(r, std::chrono::seconds(7)) <= tb::api::Client::MaxRetryAfter);
    (void)tb::api::Client::errorFor("GET", "/api/v1/x", r);
    (void)tb::api::Client::decodeData(r, [](const tb::json::Value&) { return true; });
    http::Request req;
    req.url = "https://api.test/x";
    for (const auto& [name, values] : r.headers.all()) {
      const std::string canonical = tb::canonicalHeaderKey(name);
      check(tb::canonicalHeaderKey(canonical) == canonical);
      for (const std::string& v : values) req.headers.add(name, v);
      check(r.headers.has(name) && r.headers.get(name) == values.front());
    }
    if (http::validateRequest(req)) {
      for (const auto& [name, values] : req.headers.all())
        for (const std::string& v : values) check(v.find_first_of("\r\n") == std::string::npos);
    }
  }

  Script script;
  script.answers = answers;
  tb::api::Client client("https://api.test", "tok", script);
  client.sleep = [](const tb::CancelContext&, tb::Duration) { return true; };
  uint8_t counter = 0;
  client.random = [&counter](std::span<uint8_t> out) {
    for (uint8_t& b : out) b = counter++;
    return true;
  };
  const tb::CancelContext ctx = tb::CancelContext::background();

  size_t from = script.requests.size();
  (void)client.doJSON(ctx, "GET", "/api/v1/shop");
  checkAttempts(script, from);

  from = script.requests.size();
  tb::json::Value body = tb::json::Value::object();
  body.set("draft", "x");
  (void)client.doJSON(ctx, "PUT", "/api/v1/online-store/draft", &body);
  checkAttempts(script, from);
  if (script.requests.size() > from) check(script.requests[from].headers.get("Idempotency-Key").size() == 32);

  from = script.requests.size();
  (void)client.Raw(ctx, "DELETE", "/api/v1/x", std::string_view("{}"));
  checkAttempts(script, from);

  size_t items = 0;
  (void)client.doPages(ctx, "/api/v1/storefront-templates?limit=2", [&items](const tb::json::Value& data) {
    items += data.items().size();
    return data.isArray();
  });
  return 0;
}

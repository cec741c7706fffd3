/*
 * Fronts the emulator. Store API requests are logged, may be answered by a scripted fault, and
 * otherwise go to serveApi. Control paths reset or replace the state, script faults, read the
 * request log and reach the webhook, platform and activity controls. One mutex guards the state,
 * the idempotency records, the fault queues and the log. Seed parsing runs before that lock is
 * taken. Faults queue per method and path and arrive consumes them in order; hold lets a delayed
 * answer wait while watching for shutdown and for the client leaving.
 */
#include "base/header_name.hpp"
#include "emulator.hpp"
#include "activity.hpp"
#include "webhooks.hpp"
#include "setup.hpp"

#include <cstdio>
#include <initializer_list>

namespace emu {

using tb::json::Value;

namespace {

// With this cap, the 10001st entry pushes out the first.
constexpr size_t kMaxLogEntries = 10000;  // the oldest are dropped first
constexpr int64_t kMaxDelayMs = 10 * 60 * 1000;
constexpr int64_t kMaxPadding = int64_t(1) << 30;
constexpr int64_t kMaxRepeat = 1000000;

Response methodNotAllowed(const Request& req, std::string_view allowed) {
  Response r = errorResponse(405, "method_not_allowed", req.method + " is not allowed on " + req.path);
  r.setHeader("Allow", std::string(allowed));
  return r;
}

Response badFault(std::string message) { return errorResponse(400, "invalid_fault", message); }

// Reads one scripted response. Any unknown or ill-typed key fails, and the message starts with
// where, as in "responses[2].status: ...".
tb::Result<Fault> parseFault(const Value& v, const std::string& where) {
  if (!v.isObject()) return tb::fail(where + ": expected an object");
  Fault f;
  bool hasBody = false;
  for (const auto& [k, val] : v.members()) {
    if (k == "status") {
      auto n = val.isNumber() ? val.asInt() : std::nullopt;
      if (!n || *n < 100 || *n > 599) return tb::fail(where + ".status: expected an HTTP status from 100 to 599");
      f.status = static_cast<int>(*n);
    } else if (k == "retry_after") {
      // A number is sent as its JSON text, so 30 becomes "Retry-After: 30".
      if (val.isString()) f.headers.emplace_back("Retry-After", val.text());
      else if (val.isNumber()) f.headers.emplace_back("Retry-After", val.text());
      else return tb::fail(where + ".retry_after: expected a string or a number");
    } else if (k == "headers") {
      if (!val.isObject()) return tb::fail(where + ".headers: expected an object of header values");
      for (const auto& [name, hv] : val.members()) {
        if (!hv.isString()) return tb::fail(where + ".headers." + name + ": expected a string");
        f.headers.emplace_back(name, hv.text());
      }
    } else if (k == "body") {
      hasBody = true;
      // A string is sent as it stands, so that a test can send text that is not JSON.
      f.body = val.isString() ? val.text() : tb::json::write(val);
    } else if (k == "delay_ms") {
      auto n = val.isNumber() ? val.asInt() : std::nullopt;
      if (!n || *n < 0 || *n > kMaxDelayMs) return tb::fail(where + ".delay_ms: expected milliseconds from 0 to 600000");
      f.delayMs = *n;
    } else if (k == "body_padding") {
      // Spaces before the body (still the same JSON), for answers larger than a client takes.
      auto n = val.isNumber() ? val.asInt() : std::nullopt;
      if (!n || *n < 0 || *n > kMaxPadding) return tb::fail(where + ".body_padding: expected bytes from 0 to 1073741824");
      f.padding = static_cast<size_t>(*n);
    } else if (k == "repeat") {
      auto n = val.isNumber() ? val.asInt() : std::nullopt;
      if (!n || *n < 1 || *n > kMaxRepeat) return tb::fail(where + ".repeat: expected a count from 1 to 1000000");
      f.repeat = *n;
    } else if (k == "drop") {
      if (!val.isBool()) return tb::fail(where + ".drop: expected true or false");
      f.drop = val.asBool();
    } else {
      return tb::fail(where + ": unknown key \"" + k + "\"");
    }
  }
  // A fault must do something: answer with a status, drop the connection, or delay the normal
  // answer. Body and padding only make sense with a status of their own.
  if (!f.status && !f.drop && f.delayMs == 0)
    return tb::fail(where + ": give a status, \"drop\": true, or a delay_ms before the normal answer");
  if (hasBody && !f.status) return tb::fail(where + ": a body needs a status");
  if (f.padding > 0 && !f.status) return tb::fail(where + ": a body_padding needs a status");
  return f;
}

}  // namespace

Emulator::Emulator(Value seed, State state) : seed_(std::move(seed)), state_(std::move(state)) {}

bool Emulator::isControlPath(std::string_view path) {
  // Matches every path under the prefix, and also the prefix itself without its last character.
  return path.starts_with(kControlPrefix) || path == kControlPrefix.substr(0, kControlPrefix.size() - 1);
}

std::string Emulator::nextRequestId() {
  char buf[32];
  // The counter is incremented before use, so the first id is "req_0000000001".
  std::snprintf(buf, sizeof buf, "req_%010llu", static_cast<unsigned long long>(++requestIds_));
  return buf;
}

std::optional<Fault> Emulator::arrive(const Request& req) {
  // The entry is built before the lock is taken, and every request is logged, including those a
  // fault then answers.
  Value entry = Value::object();
  entry.set("method", req.method);
  entry.set("path", req.path);
  entry.set("query", req.query);
  Value headers = Value::object();
  for (const auto& [k, v] : req.headers) {
    const std::string name = tb::canonicalHeaderKey(k);
    // Header names are canonicalised, so "Accept: a" and "accept: b" give a single "Accept" of "a,
    // b".
    if (Value* prev = headers.find(name)) *prev = Value(prev->text() + ", " + v);
    else headers.set(name, v);
  }
  entry.set("headers", std::move(headers));
  entry.set("body", req.body);

  std::lock_guard lock(mu_);
  log_.push_back(std::move(entry));
  if (log_.size() > kMaxLogEntries) log_.pop_front();
  auto it = faults_.find({req.method, req.path});
  if (it == faults_.end()) return std::nullopt;
  // A fault with repeat 3 is returned as a copy while its count drops to 2 and then 1; the third
  // time it is popped. So repeat n answers n requests.
  if (it->second.front().repeat > 1) {
    it->second.front().repeat--;
    return it->second.front();
  }
  Fault f = std::move(it->second.front());
  it->second.pop_front();
  // An emptied queue is erased, so later requests to that method and path go to the store again.
  if (it->second.empty()) faults_.erase(it);
  return f;
}

Response Emulator::serve(const Request& req) {
  std::lock_guard lock(mu_);
  return serveApi(state_, idempotency_, req);
}

// Returns true once the whole delay has passed. Returns false if shutdown begins or clientGone
// reports the client has left.
bool Emulator::hold(std::chrono::milliseconds delay, const std::function<bool()>& clientGone) {
  const auto deadline = std::chrono::steady_clock::now() + delay;
  std::unique_lock lock(mu_);
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    // Waiting in slices of at most 20 ms makes clientGone get polled even though nothing else
    // wakes the wait.
    stopCv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
    if (stopping_) break;
    // clientGone runs with the lock released, so a slow check does not hold up other requests.
    lock.unlock();
    const bool gone = clientGone();
    lock.lock();
    if (gone) return false;
  }
  return false;
}

void Emulator::beginShutdown() {
  {
    std::lock_guard lock(mu_);
    // stopping_ is set under the lock before notifying, so a waiter in hold cannot miss it between
    // its check and its wait.
    stopping_ = true;
  }
  stopCv_.notify_all();
}

Response Emulator::reset() {
  // The seed is parsed outside the lock. If it fails, the current state is kept, but faults, the
  // log and idempotency records are still cleared.
  auto fresh = loadSeed(seed_);  // it loaded once at start, so it loads again
  std::lock_guard lock(mu_);
  if (fresh) state_ = std::move(*fresh);
  faults_.clear();
  log_.clear();
  idempotency_.clear();
  Value v = Value::object();
  v.set("reset", true);
  return dataResponse(v);
}

Response Emulator::loadState(const Request& req) {
  auto doc = tb::json::parse(req.body);
  if (!doc) return errorResponse(400, "invalid_json", "the state is not valid JSON: " + doc.error().message());
  auto st = loadSeed(*doc);
  if (!st) return errorResponse(400, "invalid_seed", st.error().message());
  // Unlike reset, loading a state keeps the scripted faults and the request log.
  std::lock_guard lock(mu_);
  state_ = std::move(*st);
  idempotency_.clear();
  Value v = Value::object();
  v.set("loaded", true);
  return dataResponse(v);
}

Response Emulator::addFaults(const Request& req) {
  auto doc = tb::json::parse(req.body);
  if (!doc) return badFault("the fault is not valid JSON: " + doc.error().message());
  if (!doc->isObject()) return badFault("expected an object with method, path and responses");
  const Value* method = doc->find("method");
  const Value* path = doc->find("path");
  const Value* responses = doc->find("responses");
  for (const auto& [k, _] : doc->members())
    if (k != "method" && k != "path" && k != "responses") return badFault("unknown key \"" + k + "\"");
  if (!method || !method->isString() || method->text().empty()) return badFault("method: expected an HTTP method");
  if (!path || !path->isString() || !path->text().starts_with("/") ||
      path->text().find('?') != std::string::npos)
    return badFault("path: expected a path beginning with / and without a query");
  if (isControlPath(path->text())) return badFault("path: the control API cannot be scripted");
  if (!responses || !responses->isArray() || responses->items().empty())
    return badFault("responses: expected a list of at least one response");
  std::deque<Fault> parsed;
  for (size_t i = 0; i < responses->items().size(); i++) {
    auto f = parseFault(responses->items()[i], "responses[" + std::to_string(i) + "]");
    if (!f) return badFault(f.error().message());
    parsed.push_back(std::move(*f));
  }
  std::string m = method->text();
  // The method is upper-cased, so a fault given as "get" queues under "GET".
  for (char& c : m)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::lock_guard lock(mu_);
  // New faults are appended after any already queued for the same method and path, and "queued"
  // reports the queue's total length.
  auto& queue = faults_[{m, path->text()}];
  for (auto& f : parsed) queue.push_back(std::move(f));
  Value v = Value::object();
  v.set("queued", static_cast<int64_t>(queue.size()));
  return dataResponse(v);
}

Response Emulator::control(const Request& req) {
  const std::string& p = req.path;
  const std::string& m = req.method;
  if (p == "/_emulator/reset") {
    if (m != "POST") return methodNotAllowed(req, "POST");
    return reset();
  }
  if (p == "/_emulator/state") {
    if (m == "POST") return loadState(req);
    if (m != "GET" && m != "HEAD") return methodNotAllowed(req, "GET, POST");
    Value seed;
    {
      std::lock_guard lock(mu_);
      // The state is turned into a seed under the lock; writing it out as text happens after the
      // lock is released.
      seed = saveSeed(state_);
    }
    Response r;
    r.body = tb::json::writeIndent(seed) + "\n";  // the seed itself, ready to save as a file
    return r;
  }
  if (p == "/_emulator/faults") {
    if (m == "POST") return addFaults(req);
    if (m != "DELETE") return methodNotAllowed(req, "POST, DELETE");
    std::lock_guard lock(mu_);
    faults_.clear();
    return dataResponse(Value::object());
  }
  if (p == "/_emulator/requests") {
    std::lock_guard lock(mu_);
    if (m == "DELETE") {
      log_.clear();
      return dataResponse(Value::object());
    }
    if (m != "GET" && m != "HEAD") return methodNotAllowed(req, "GET, DELETE");
    Value list = Value::array();
    for (const auto& e : log_) list.push(e);
    return dataResponse(list);
  }
  if (p == "/_emulator/webhook-events") {
    if (m != "POST") return methodNotAllowed(req, "POST");
    std::lock_guard lock(mu_);
    return createWebhookEvents(state_, req);
  }
  if (p == "/_emulator/platform") {
    std::lock_guard lock(mu_);
    return platformControl(state_, req);
  }
  if (p == "/_emulator/connections") {
    if (m != "GET" && m != "HEAD") return methodNotAllowed(req, "GET");
    Value v = Value::object();
    // The connection count is read without taking mu_.
    v.set("opened", static_cast<int64_t>(connections_.load()));
    return dataResponse(v);
  }
  {
    std::lock_guard lock(mu_);
    // Paths matched by no branch above go to activityControl; only when that returns nothing is
    // the answer 404.
    if (auto r = activityControl(state_, req)) return *r;
  }
  return errorResponse(404, "not_found", "no such control endpoint: " + m + " " + p);
}

}  // namespace emu

#include "api/client.hpp"

#include "api/errors.hpp"
#include "base/random.hpp"
#include "base/url.hpp"

namespace tb::api {
namespace {

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

enum class DataResult { Ok, Unreadable, WrongShape };

// Hands the success envelope to `onEnvelope`; Unreadable when the body is not a JSON
// object (or null), WrongShape when `onEnvelope` says the content does not fit.
DataResult readEnvelope(std::string_view body, const Decode& onEnvelope) {
  // Raw texts are kept so that records can hold documents byte for byte.
  auto v = json::parse(body, json::ParseOptions{.keepRaw = true});
  if (!v || !(v->isObject() || v->isNull())) return DataResult::Unreadable;
  return onEnvelope(*v) ? DataResult::Ok : DataResult::WrongShape;
}

// An envelope handler that passes `data` to `decode`; a missing `data` does not fit.
Decode dataOf(const Decode& decode) {
  return [&decode](const json::Value& envelope) {
    const json::Value* data = envelope.isObject() ? envelope.find("data") : nullptr;
    return data != nullptr && decode(*data);
  };
}

// A member of the error envelope when it is a string, else the empty text.
std::string errorMember(const json::Value& err, std::string_view key) {
  const json::Value* m = err.isObject() ? err.find(key) : nullptr;
  return m != nullptr && m->isString() ? m->text() : std::string();
}

}  // namespace

Client::Client(std::string base, std::string token, http::Transport& transport)
    : base(std::move(base)),
      token(std::move(token)),
      http(&transport),
      sleep([](const CancelContext& ctx, Duration d) { return ctx.sleepFor(d); }),
      random(secureRandom) {}

size_t Pacer::inFlight() const {
  std::lock_guard lock(mu_);
  return inFlight_;
}

Pacer::Hold::Hold(Pacer& p) : p_(p) {
  std::lock_guard lock(p_.mu_);
  p_.holds_++;
  p_.inFlight_ = p_.inFlight_ > 1 ? p_.inFlight_ / 2 : 1;
}

Pacer::Hold::~Hold() {
  {
    std::lock_guard lock(p_.mu_);
    p_.holds_--;
  }
  p_.cv_.notify_all();
}

void Pacer::waitOpen(const CancelContext& ctx) const {
  std::unique_lock lock(mu_);
  // The context is looked at between short waits: a cancellation ends the wait promptly
  // without a callback into this object.
  while (holds_ > 0 && !ctx.done()) cv_.wait_for(lock, std::chrono::milliseconds(10));
}

Duration Client::defaultBackoff(int attempt) { return std::chrono::milliseconds(400) * attempt; }

Duration Client::nextDelay(int attempt, Duration asked) const {
  if (asked > Duration::zero()) return asked;
  return backoff ? backoff(attempt) : defaultBackoff(attempt);
}

Client::Outcome Client::retryLater(const http::Response& resp, Error err) {
  return {false, std::move(err), retryAfter(resp, Duration::zero()),
          resp.status == 429 || resp.headers.has("Retry-After")};
}

bool Client::retryable(int status) { return status == 429 || status >= 500; }

Duration Client::retryAfter(const http::Response& resp, Duration fallback) {
  std::string header = resp.headers.get("Retry-After");
  std::string_view v = trimSpace(header);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return fallback;
  int64_t secs = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return fallback;  // a date, a fraction, a negative number
    if (secs < INT64_MAX / 10) secs = secs * 10 + (c - '0');
  }
  Duration limit = MaxRetryAfter;
  if (secs >= std::chrono::duration_cast<std::chrono::seconds>(limit).count()) return limit;
  return std::chrono::seconds(secs);
}

std::string Client::newIdempotencyKey() const {
  uint8_t bytes[16];
  if (!random || !random(std::span<uint8_t>(bytes))) return {};
  return hexEncode(std::span<const uint8_t>(bytes));
}

Error Client::errorFor(std::string_view method, std::string_view path, const http::Response& resp) {
  std::string code, message;
  if (auto v = json::parse(resp.body); v && v->isObject()) {
    if (const json::Value* err = v->find("error")) {
      // The server's texts end up on a terminal: escaped here, once, so that no caller
      // prints a control sequence or a line break of theirs.
      code = termSafe(errorMember(*err, "code"));
      message = termSafe(errorMember(*err, "message"));
    }
  }
  if (message.empty()) message = sprintf("http %d", resp.status);
  std::string base = sprintf("%s %s: %s", method, path, message);
  const Error* sentinel = nullptr;
  switch (resp.status) {
    case 401:
    case 403: sentinel = &ErrUnauthorized; break;
    case 402: sentinel = &ErrStorageFull; break;
    case 404: sentinel = &ErrNotFound; break;
    case 409:
    case 412: sentinel = &ErrConflict; break;
    case 413: sentinel = &ErrTooLarge; break;
    default: break;
  }
  if (sentinel != nullptr) return errorf("%s (%w)", base, *sentinel);
  if (!code.empty()) return Error(sprintf("%s [%s]", base, code));
  return Error(std::move(base));
}

Status Client::decodeData(const http::Response& resp, const Decode& decode) {
  switch (readEnvelope(resp.body, dataOf(decode))) {
    case DataResult::Unreadable: return fail("could not read the response");
    case DataResult::WrongShape: return fail("unexpected response shape");
    case DataResult::Ok: break;
  }
  return {};
}

Client::Outcome Client::attempt(const CancelContext& ctx, std::string_view method, std::string_view path,
                                std::string_view contentType, const Body& body, std::string_view idempotencyKey,
                                const Handler& handler) {
  http::Request req;
  req.method = std::string(method);
  req.url = base + std::string(path);
  req.timeout = timeout;
  if (body.bytes) req.body = std::string(*body.bytes);
  req.pieces.assign(body.pieces.begin(), body.pieces.end());
  if (!token.empty()) req.headers.set("Authorization", "Bearer " + token);
  req.headers.set("Accept", "application/json");
  if (body.present()) req.headers.set("Content-Type", std::string(contentType));
  if (!idempotencyKey.empty()) req.headers.set("Idempotency-Key", std::string(idempotencyKey));
  if (!http::validateRequest(req)) return {true, Error(sprintf("build request for %s %s", method, path))};

  auto resp = http->roundTrip(req, ctx);
  if (!resp) {
    const Error& e = resp.error();
    if (e.is(http::ErrBadRequest)) return {true, Error(sprintf("build request for %s %s", method, path))};
    // A machine without the HTTP library: no attempt can succeed, and the reason is
    // worth more to the user than "could not reach the api".
    if (e.is(http::ErrNoLibrary)) return {true, errorf("%s %s: %w", method, path, e)};
    // A body over the cap would come back as large on every attempt, and a file of the
    // request that changed would not be the file that was meant.
    if (e.is(http::ErrResponseTooLarge) || e.is(http::ErrBodyFile)) return {true, errorf("%s %s: %w", method, path, e)};
    return {false, Error(sprintf("%s %s: could not reach the api", method, path))};
  }
  return handler(*resp);
}

Status Client::sendTyped(const CancelContext& ctx, std::string_view method, std::string_view path,
                         std::string_view contentType, const Body& body, const Handler& handler) {
  // The delay a response asks for belongs to this request alone and never carries over
  // to the next one; the hold it puts on the command's other requests lasts as long as
  // this request waits.
  std::string key;
  if (method != "GET" && method != "HEAD") key = newIdempotencyKey();
  std::optional<Error> last;
  for (int n = 1; n <= MaxAttempts; n++) {
    if (n > 1) {
      if (auto e = ctx.err()) return fail(errorf("%s %s: %w", method, path, *e));
    }
    if (pacer) pacer->waitOpen(ctx);
    Outcome out = attempt(ctx, method, path, contentType, body, key, handler);
    if (out.finished) {
      if (out.err) return fail(*out.err);
      return {};
    }
    last = out.err;
    if (n < MaxAttempts) {
      Duration d = nextDelay(n, out.delay);
      std::optional<Pacer::Hold> hold;
      if (out.slowDown && pacer) hold.emplace(*pacer);
      bool waited = sleep ? sleep(ctx, d) : ctx.sleepFor(d);
      if (!waited || ctx.done()) {
        Error e = ctx.err().value_or(ErrCanceled);
        return fail(errorf("%s %s: %w", method, path, e));
      }
    }
  }
  if (last) return fail(*last);
  return fail(sprintf("%s %s: could not reach the api", method, path));
}

Status Client::send(const CancelContext& ctx, std::string_view method, std::string_view path,
                    const json::Value* in, const Handler& handler) {
  if (in == nullptr) return sendTyped(ctx, method, path, "application/json", std::nullopt, handler);
  // Writing a json::Value cannot fail (NaN and the infinities are written as null);
  // records whose encoding can fail are refused by do_ before they get here.
  return sendTyped(ctx, method, path, "application/json", json::write(*in), handler);
}

Status Client::doJSON(const CancelContext& ctx, std::string_view method, std::string_view path,
                      const json::Value* in, const Decode& decode) {
  if (!decode) return doEnvelope(ctx, method, path, in, Decode());
  return doEnvelope(ctx, method, path, in, dataOf(decode));
}

Status Client::doPages(const CancelContext& ctx, std::string_view path, const Decode& decode) {
  std::string next(path);
  std::string cursor;
  std::vector<std::string> seen;
  const char joiner = path.find('?') == std::string_view::npos ? '?' : '&';
  for (;;) {
    bool more = false;
    cursor.clear();
    auto st = doEnvelope(ctx, "GET", next, nullptr, [&](const json::Value& envelope) {
      const json::Value* data = envelope.isObject() ? envelope.find("data") : nullptr;
      if (data == nullptr || !decode(*data)) return false;
      if (onPage) onPage(data->isArray() ? data->items().size() : 0);
      const json::Value* page = envelope.find("page");
      if (page == nullptr || page->isNull()) return true;
      if (!page->isObject()) return false;
      if (!json::readField(*page, "has_more", more) || !json::readField(*page, "next_cursor", cursor)) return false;
      return true;
    });
    if (!st) return st;
    if (!more || cursor.empty()) return {};
    for (const std::string& c : seen) {
      if (c == cursor) return fail(sprintf("GET %s: the api repeated the page cursor %q", path, cursor));
    }
    seen.push_back(cursor);
    if (seen.size() >= maxPages)
      return fail(sprintf("GET %s: the list did not end after %d pages, so it was not used; the api kept sending "
                          "more",
                          path, maxPages));
    next = std::string(path) + joiner + "after=" + queryEscape(cursor);
  }
}

Status Client::doEnvelope(const CancelContext& ctx, std::string_view method, std::string_view path,
                          const json::Value* in, const Decode& onEnvelope) {
  std::string m(method), p(path);
  Handler handler = [&m, &p, &onEnvelope](const http::Response& resp) -> Outcome {
    if (resp.status < 400) {
      if (!onEnvelope) return {};
      switch (readEnvelope(resp.body, onEnvelope)) {
        case DataResult::Unreadable: return {true, Error(sprintf("%s %s: could not read the response", m, p))};
        case DataResult::WrongShape: return {true, Error(sprintf("%s %s: unexpected response shape", m, p))};
        case DataResult::Ok: return {};
      }
    }
    if (retryable(resp.status)) return retryLater(resp, errorFor(m, p, resp));
    return {true, errorFor(m, p, resp)};
  };
  return send(ctx, method, path, in, handler);
}

Result<json::Value> Client::doJSON(const CancelContext& ctx, std::string_view method, std::string_view path,
                                   const json::Value* in) {
  json::Value out;
  auto st = doJSON(ctx, method, path, in, [&out](const json::Value& data) {
    out = data;
    return true;
  });
  if (!st) return fail(st.error());
  return out;
}

Result<RawResponse> Client::Raw(const CancelContext& ctx, std::string_view method, std::string_view path,
                                std::optional<std::string_view> body) {
  RawResponse raw;
  std::string m(method), p(path);
  Handler handler = [&m, &p, &raw](http::Response& resp) -> Outcome {
    if (retryable(resp.status)) return retryLater(resp, Error(sprintf("%s %s: the api returned %d", m, p, resp.status)));
    raw.status = resp.status;
    raw.headers = resp.headers;
    raw.body = std::move(resp.body);  // a large body is not copied
    return {};
  };
  auto st = sendTyped(ctx, method, path, "application/json", body, handler);
  if (!st) return fail(st.error());
  return raw;
}

}  // namespace tb::api

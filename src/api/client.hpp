// The platform API client: every request a command makes to the store goes through
// one Client. It adds the bearer key and the standard headers, gives every write an
// Idempotency-Key that stays the same across attempts, tries each request up to three
// times (rate limits, server errors, network failures) with a delay the server may set
// through Retry-After, unwraps the `data` envelope of a success and turns an error
// response into an error carrying the tool's sentinel (404 → ErrNotFound, ...).
//
// Endpoint groups live in their own files of src/api and are a few lines each:
//
//   Result<std::vector<Template>> ListTemplates(Client& c, const CancelContext& ctx) {
//     return c.listAll<Template>(ctx, kTemplates);              // every page of a list
//   }
//   Result<OnlineStore> GetOnlineStore(Client& c, const CancelContext& ctx) {
//     return c.do_<OnlineStore>(ctx, "GET", kOnlineStore);
//   }
//   Status CreateRedirect(Client& c, const CancelContext& ctx, const Redirect& r) {
//     return c.do_<void>(ctx, "POST", kRedirects, redirectBody(r));  // no data wanted back
//   }
//   Result<Template> SaveTemplate(Client& c, const CancelContext& ctx, std::string_view name,
//                                 std::string_view markup, std::optional<Time> version) {
//     json::Value body = json::Value::object();
//     body.set("draft_markup", markup);
//     body.set("expected_updated_at", version ? json::Value(versionText(*version)) : json::Value());
//     return onSegment<Template>(c, ctx, "PUT", kTemplates, "template name", name, {}, &body);
//   }
//
// Records decode with fromJSON and encode with toJSON (api/decode.hpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/decode.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/format.hpp"
#include "base/json.hpp"
#include "http/transport.hpp"

namespace tb::api {

// What Raw returns: any response that is not retried, whatever its status.
struct RawResponse {
  int status = 0;
  http::Header headers;
  std::string body;
};

// What a request sends: nothing, bytes in memory, or pieces (bytes, and open files
// read as they are sent, so that a large file is never held in memory; see
// http::BodyPiece). Whatever it refers to must outlive the request.
struct Body {
  std::optional<std::string_view> bytes;
  std::span<const http::BodyPiece> pieces;

  Body() = default;
  Body(std::nullopt_t) {}
  Body(std::optional<std::string_view> b) : bytes(b) {}
  Body(std::string_view b) : bytes(b) {}
  Body(const std::string& b) : bytes(std::string_view(b)) {}
  Body(std::span<const http::BodyPiece> p) : pieces(p) {}
  bool present() const { return bytes.has_value() || !pieces.empty(); }
};

// The `data` of a success, decoded into the caller's place; false when it does not fit.
// The body is parsed with keepRaw, so every value's raw() holds its text as sent.
using Decode = std::function<bool(const json::Value& data)>;

// What the requests of one command share when several are in flight: how many may be
// on the wire at once, and the pause a rate limit asks for. A response that asks to slow
// down (a 429, or any Retry-After) holds every other request of the command before its
// next attempt for as long as the request that got it waits, and halves the number in
// flight for the rest of the run (never below one).
class Pacer {
 public:
  explicit Pacer(size_t inFlight = 1) : inFlight_(inFlight < 1 ? 1 : inFlight) {}

  size_t inFlight() const;

  // Held by the request that was asked to slow down while it waits.
  class Hold {
   public:
    explicit Hold(Pacer& p);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    Pacer& p_;
  };

  // Returns once no request holds the others back, or when `ctx` is done.
  void waitOpen(const CancelContext& ctx) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  size_t inFlight_;
  int holds_ = 0;
};

class Client {
 public:
  // Whether a request is finished, and how. An unfinished request is tried again.
  struct Outcome {
    bool finished = true;
    std::optional<Error> err;
    // For an unfinished request: the wait its response asked for with Retry-After (zero:
    // the backoff decides), and whether it asked every request to slow down.
    Duration delay{0};
    bool slowDown = false;
  };
  // Reads one response, and may take the body away (the response is dropped after it).
  using Handler = std::function<Outcome(http::Response&)>;
  using Backoff = std::function<Duration(int attempt)>;
  // Waits `d` or until `ctx` is done; true when the whole wait elapsed.
  using Sleep = std::function<bool(const CancelContext& ctx, Duration d)>;
  using Random = std::function<bool(std::span<uint8_t>)>;

  static constexpr int MaxAttempts = 3;

  // A client for `base` (requests go to base + path, nothing added or removed) with
  // the API key `token`, over `transport` (which must outlive the client).
  Client(std::string base, std::string token, http::Transport& transport);

  std::string base;
  std::string token;
  http::Transport* http;
  Duration timeout = http::DefaultTimeout;  // per exchange, reading the response included
  Backoff backoff = defaultBackoff;
  // Shared by every request of the command, and by the copies of this client.
  std::shared_ptr<Pacer> pacer = std::make_shared<Pacer>();
  // The wait between attempts; the context's sleepFor unless a test replaces it.
  Sleep sleep;
  // The source of idempotency keys; a cryptographically secure one by default.
  Random random;
  // Told the number of items of every page of a list as it arrives (a progress meter).
  std::function<void(size_t items)> onPage;
  // The most pages doPages follows before it gives up on a list that never ends (with
  // cursors that never repeat): 10,000 pages hold 500,000 items at the default size.
  size_t maxPages = 10000;

  // A request whose success carries `data` decoded into T (void: no result; the body
  // is not looked at). `in`, when given, is sent as a JSON body: a json::Value, or a
  // record whose toJSON gives a json::Value or a Result<json::Value> (a failure is
  // "encode request for %s %s", and nothing is sent).
  template <class T = void>
  Result<T> do_(const CancelContext& ctx, std::string_view method, std::string_view path) {
    return doTyped<T>(ctx, method, path, nullptr);
  }
  template <class T = void, class In>
  Result<T> do_(const CancelContext& ctx, std::string_view method, std::string_view path, const In& in) {
    auto body = toJSON(in);
    if constexpr (std::is_same_v<decltype(body), json::Value>) {
      return doTyped<T>(ctx, method, path, &body);
    } else {
      if (!body) return fail(Error(sprintf("encode request for %s %s", method, path)));
      return doTyped<T>(ctx, method, path, &*body);
    }
  }

  // do_ with the request as a JSON value and the result through `decode` (none: no
  // result expected).
  Status doJSON(const CancelContext& ctx, std::string_view method, std::string_view path,
                const json::Value* in, const Decode& decode);
  // A paged list: GET `path`, then, while the envelope's `page` says `has_more`, the
  // same path with the query key `after` set to `page.next_cursor`. Each page's `data`
  // goes to `decode`. A cursor that repeats ends with an error rather than a loop.
  Status doPages(const CancelContext& ctx, std::string_view path, const Decode& decode);
  // Every item of a paged list, decoded as T.
  template <class T>
  Result<std::vector<T>> listAll(const CancelContext& ctx, std::string_view path) {
    std::vector<T> all;
    auto st = doPages(ctx, path, [&all](const json::Value& data) {
      std::vector<T> page;
      if (!fromJSON(data, page)) return false;
      for (T& item : page) all.push_back(std::move(item));
      return true;
    });
    if (!st) return fail(st.error());
    return all;
  }

  // doJSON with a body already encoded in `contentType` (a multipart form, say): the
  // body goes out unchanged on every attempt (pieces read again from their start),
  // under one idempotency key.
  Status sendBody(const CancelContext& ctx, std::string_view method, std::string_view path,
                  std::string_view contentType, const Body& body, const Decode& decode);

  // The success `data` as a JSON value.
  Result<json::Value> doJSON(const CancelContext& ctx, std::string_view method, std::string_view path,
                             const json::Value* in = nullptr);

  // Encodes `in` (when given) as compact JSON and runs sendTyped with application/json.
  Status send(const CancelContext& ctx, std::string_view method, std::string_view path,
              const json::Value* in, const Handler& handler);
  // The retry loop: up to three attempts of one request with its body and content type.
  Status sendTyped(const CancelContext& ctx, std::string_view method, std::string_view path,
                   std::string_view contentType, const Body& body, const Handler& handler);
  // One exchange, its response passed to `handler`.
  Outcome attempt(const CancelContext& ctx, std::string_view method, std::string_view path,
                  std::string_view contentType, const Body& body, std::string_view idempotencyKey,
                  const Handler& handler);

  // Any request, for the passthrough: the status, headers and body of every response
  // that is not retried (4xx included). 429 and 5xx are retried and, when they persist,
  // fail with "%s %s: the api returned %d".
  Result<RawResponse> Raw(const CancelContext& ctx, std::string_view method, std::string_view path,
                          std::optional<std::string_view> body = std::nullopt);

  // Decodes a success envelope through `decode`: "could not read the response" when the
  // body is not a JSON object, "unexpected response shape" when `data` is missing or
  // does not fit.
  static Status decodeData(const http::Response& resp, const Decode& decode);
  // The error for a response of status 400 or above. The server's message and code are
  // shown terminal-safe (termSafe): escaped once, here.
  static Error errorFor(std::string_view method, std::string_view path, const http::Response& resp);
  // 32 lower-case hexadecimal digits from the secure source; empty when it fails.
  std::string newIdempotencyKey() const;
  static bool retryable(int status);
  // Retry-After as whole seconds; `fallback` when it is missing, not a whole number of
  // seconds, or negative. Very large values are held to MaxRetryAfter.
  static Duration retryAfter(const http::Response& resp, Duration fallback);
  static constexpr Duration MaxRetryAfter = std::chrono::minutes(5);
  // The unfinished outcome of a retryable response: its Retry-After (fallback zero), and
  // a request to slow down when it is a 429 or names a Retry-After.
  static Outcome retryLater(const http::Response& resp, Error err);
  // The wait a response asked for when it is above zero, else the backoff for `attempt`.
  Duration nextDelay(int attempt, Duration asked) const;
  // 400 ms times the attempt number.
  static Duration defaultBackoff(int attempt);

 private:
  // doJSON with the whole success envelope handed to `onEnvelope`.
  Status doEnvelope(const CancelContext& ctx, std::string_view method, std::string_view path,
                    const json::Value* in, const Decode& onEnvelope);

  template <class T>
  Result<T> doTyped(const CancelContext& ctx, std::string_view method, std::string_view path,
                    const json::Value* in) {
    if constexpr (std::is_void_v<T>) {
      return doJSON(ctx, method, path, in, Decode());
    } else {
      T out{};
      auto st = doJSON(ctx, method, path, in, [&out](const json::Value& data) { return fromJSON(data, out); });
      if (!st) return fail(st.error());
      return out;
    }
  }
};

}  // namespace tb::api

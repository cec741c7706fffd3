// One HTTP exchange at a time: a request in, the whole response (status, headers,
// body) out, bounded in time and ended at once when the command is cancelled.
// The real transport runs on libcurl, which is loaded with dlopen on the first
// request, so commands that never touch the network never pay for it.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/format.hpp"
#include "base/header_name.hpp"

namespace tb::http {

using tb::canonicalHeaderKey;

// Header fields by canonical name, every value kept in the order received; names
// iterate in ascending byte order.
class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  void add(std::string_view name, std::string value);
  // Replaces every value of `name`.
  void set(std::string_view name, std::string value);
  void del(std::string_view name);
  // The first value of `name` (any case), or the empty text.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Every value of `name`; empty when there is none.
  const std::vector<std::string>& values(std::string_view name) const;
  const Map& all() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  Map fields_;
};

inline constexpr Duration DefaultTimeout = std::chrono::seconds(30);
// A response body larger than this ends the exchange with an error instead of
// filling the memory.
inline constexpr size_t MaxResponseBody = size_t(256) << 20;

// A piece of a request body: the bytes `bytes` (which must outlive the exchange), or,
// when `fd` is open, the first `size` bytes of that file, read as they are sent. The
// file must hold exactly `size` bytes from the start of the exchange to its end: one
// that turns out shorter or longer ends the exchange with ErrBodyFile rather than send
// a body other than the one announced. `name` names the file in that error.
struct BodyPiece {
  std::string_view bytes;
  int fd = -1;
  int64_t size = 0;
  std::string name;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Header headers;
  std::optional<std::string> body;
  // When not empty, the body is these pieces in order (and `body` is unset): streamed,
  // never gathered in memory, and read again from the first piece by every exchange.
  std::vector<BodyPiece> pieces;
  // The limit on the whole exchange, reading the response body included.
  Duration timeout = DefaultTimeout;
  // When set, at most this many bytes of the response body are read and kept; the
  // exchange then ends as a success without reading the rest.
  std::optional<size_t> bodyLimit;
};

struct Response {
  int status = 0;
  Header headers;
  std::string body;
};

// The request cannot be sent as it stands (a method that is not a token, a URL with
// control characters, a header name or value that would break the message).
extern const Error ErrBadRequest;
// The HTTP library could not be loaded on this machine.
extern const Error ErrNoLibrary;
// The response body passed MaxResponseBody, so the exchange was abandoned; sending the
// request again would fetch the same body.
extern const Error ErrResponseTooLarge;
// A file of the request body could not be read, or did not hold the size announced for
// it; sending the request again would not send the body that was meant.
extern const Error ErrBodyFile;

// Checks what a transport checks before sending; the error wraps ErrBadRequest.
Status validateRequest(const Request& req);

// The whole body the request sends: `body`, or its pieces gathered (files read from
// their start). For tests and fakes that look at what a request carries.
Result<std::string> bodyBytes(const Request& req);

class Transport {
 public:
  virtual ~Transport() = default;
  // Performs one exchange under `ctx`. Fails (no response) when the request cannot be
  // built (ErrBadRequest), the library is missing (ErrNoLibrary), the peer cannot be
  // reached, the time limit passes (wraps ErrDeadlineExceeded), the response is broken
  // or too large, or `ctx` is done (wraps the context's error).
  virtual Result<Response> roundTrip(const Request& req, const CancelContext& ctx) = 0;
};

// The process's transport over libcurl: one connection cache for the whole command, so
// consecutive requests to one host share a connection. Proxies come from the usual
// environment variables (http_proxy, https_proxy, no_proxy); redirects are not followed;
// peers are verified; only http and https are spoken. Never destroyed.
Transport& systemTransport();

// A transport of its own (own connections), for tests and tools that want one.
std::unique_ptr<Transport> newCurlTransport();

}  // namespace tb::http

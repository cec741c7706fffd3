/*
 * Sends an already-encoded body through sendTyped's retry loop. The handler decodes a success when
 * a decoder is given, retries retryable statuses and finishes on any other error.
 */
#include "api/client.hpp"

namespace tb::api {

Status Client::sendBody(const CancelContext& ctx, std::string_view method, std::string_view path,
                        std::string_view contentType, const Body& body, const Decode& decode) {
  std::string m(method), p(path);
  Handler handler = [&m, &p, &decode](const http::Response& resp) -> Outcome {
    if (resp.status < 400) {
      if (!decode) return {};
      // A body that does not decode finishes the request with an error; it is not retried.
      if (Status st = decodeData(resp, decode); !st) return {true, Error(sprintf("%s %s: %v", m, p, st.error()))};
      return {};
    }
    if (retryable(resp.status)) return retryLater(resp, errorFor(m, p, resp));
    return {true, errorFor(m, p, resp)};
  };
  return sendTyped(ctx, method, path, contentType, body, handler);
}

}  // namespace tb::api

#include "api/preview.hpp"

namespace tb::api {

bool fromJSON(const json::Value& v, PreviewSession& out) {
  std::string expires;
  if (!readMember(v, "url", out.URL) || !readMember(v, "expires_at", expires)) return false;
  if (expires.empty()) return true;
  auto t = parseRFC3339(expires);
  if (!t) return false;
  out.ExpiresAt = *t;
  return true;
}

Result<PreviewSession> MintPreviewSession(Client& c, const CancelContext& ctx) {
  return c.do_<PreviewSession>(ctx, "POST", "/api/v1/storefront-preview-sessions");
}

}  // namespace tb::api

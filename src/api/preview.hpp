// Preview links: an address that renders the store's draft theme for a while, so an
// edit can be looked at before anything is published.
#pragma once

#include "api/client.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace tb::api {

struct PreviewSession {
  std::string URL;  // renders the draft
  Time ExpiresAt;   // when the link stops working
};

bool fromJSON(const json::Value& v, PreviewSession& out);

// POST /api/v1/storefront-preview-sessions, with no body.
Result<PreviewSession> MintPreviewSession(Client& c, const CancelContext& ctx);

}  // namespace tb::api

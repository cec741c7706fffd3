// Shared pieces of the `webhook` commands: the polling ticker of `tail` and `listen`,
// and the parts of `listen` that tests drive directly (the signing key, the signature,
// the loop over a payload fetcher).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/webhook.hpp"
#include "base/error.hpp"
#include "cli/command.hpp"
#include "cmdutil/context.hpp"
#include "cmdutil/stream.hpp"

namespace tb {

std::unique_ptr<cli::Command> newWebhookScaffoldCmd(Context& ctx);
std::unique_ptr<cli::Command> newWebhookListenCmd(Context& ctx);

// The interval of a polling stream: `d`, or 3 seconds when `d` is zero or below.
Duration pollInterval(Duration d);

// Orders deliveries by created_at, oldest first.
void sortOldestFirst(std::vector<api::WebhookDelivery>& deliveries);

// The narrow view of the platform that `listen` needs; the API client provides it.
class PayloadFetcher {
 public:
  virtual ~PayloadFetcher() = default;
  virtual Result<std::vector<api::WebhookDelivery>> ListDeliveries(const CancelContext& ctx,
                                                                   const api::DeliveryFilter& f) = 0;
  virtual Result<api::DeliveryPayload> GetDeliveryPayload(const CancelContext& ctx, std::string_view id) = 0;
};

// The key bytes of a signing secret: empty for an empty (or blank) secret, else the
// Standard Webhooks Base64 after the optional "whsec_" prefix. A secret that does not
// decode is a usage error.
Result<std::string> signingKeyFrom(std::string_view secret);

// The "webhook-signature" value for one forward: "v1," and the Base64 HMAC-SHA256 of
// id "." timestamp "." body, keyed with `key`.
Result<std::string> sign(std::string_view key, std::string_view id, std::string_view timestamp,
                         std::string_view body);

struct ListenOptions {
  std::string forwardTo;
  std::string secret;
  std::string endpoint;
  Duration interval{};
  bool skipBacklog = true;
};

// The loop of `webhook listen`: polls `fetcher`, forwards each new delivery to
// opts.forwardTo through ctx.http(), and ends with success when ctx.cancel is done.
Status runWebhookListen(Context& ctx, PayloadFetcher& fetcher, const ListenOptions& opts);

}  // namespace tb

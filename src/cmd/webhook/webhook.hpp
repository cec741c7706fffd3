// What the `webhook` commands share: the subcommand constructors, the delivery filter
// flags of `deliveries` and `tail`, the JSON of optional fields, and the parts of
// `listen` that tests drive directly (the loop over a payload fetcher). The polling
// ticker of `tail` and `listen` is in cmdutil/stream.hpp; the signing of a forward in
// webhooks/signing.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/webhook.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/format.hpp"
#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

std::unique_ptr<cli::Command> newWebhookDeliveriesCmd(Context& ctx);
std::unique_ptr<cli::Command> newWebhookReplayCmd(Context& ctx);
std::unique_ptr<cli::Command> newWebhookTestCmd(Context& ctx);
std::unique_ptr<cli::Command> newWebhookTailCmd(Context& ctx);
std::unique_ptr<cli::Command> newWebhookEndpointsCmd(Context& ctx);
std::unique_ptr<cli::Command> newWebhookScaffoldCmd(Context& ctx);
std::unique_ptr<cli::Command> newWebhookListenCmd(Context& ctx);

// The --status, --endpoint and --limit flags of the commands that list deliveries, and
// the filter they give.
void addFilterFlags(cli::Command& cmd);
api::DeliveryFilter filterFrom(const cli::Command& cmd);

// The value, or JSON null when there is none.
json::Value optionalInt(const std::optional<int64_t>& v);
json::Value optionalText(const std::optional<std::string>& v);

// The narrow view of the platform that `listen` needs; the API client provides it.
class PayloadFetcher {
 public:
  virtual ~PayloadFetcher() = default;
  virtual Result<std::vector<api::WebhookDelivery>> ListDeliveries(const CancelContext& ctx,
                                                                   const api::DeliveryFilter& f) = 0;
  virtual Result<api::DeliveryPayload> GetDeliveryPayload(const CancelContext& ctx, std::string_view id) = 0;
};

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

// `webhook listen`: polls the platform for new deliveries and re-sends each payload to
// a URL on this machine, signed as the platform signs real deliveries (Standard
// Webhooks), so a receiver can be built without exposing it to the internet.
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "base/format.hpp"
#include "base/hmac.hpp"
#include "base/time.hpp"
#include "cmd/webhook/webhook.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/stream.hpp"
#include "cmdutil/target.hpp"
#include "http/transport.hpp"
#include "webhooks/deliveries.hpp"
#include "webhooks/signing.hpp"

namespace tb {
namespace {

// At most this much of a receiver's answer is read.
constexpr size_t kMaxAnswer = 4096;
// The forwarding client's limit on one forward: connect, send, read the answer.
constexpr Duration kForwardTimeout = std::chrono::seconds(30);
// The window that one poll looks at.
constexpr int64_t kWindow = 50;

// "15:04:05" in UTC.
std::string clockLabel(const Time& t) {
  // Forwards new platform deliveries to a URL on this machine, signing each one with HMAC-SHA256
  // when a secret is given. runListenCmd checks the flags and wraps the API client in
  // ClientFetcher, and runWebhookListen polls that fetcher on a ticker. The poll loop keeps a set
  // of ids it has seen and hands each new delivery to forwardOne. forwardOne fetches the payload,
  // checks the URL, signs, POSTs and prints one line that starts with a UTC clock label. A failure
  // in a single forward is printed and never stops the loop.
  int64_t s = t.sec % 86400;
  // C++ % keeps the sign of the dividend, so times before the epoch come out negative; -1 becomes
  // 86399, which prints as 23:59:59.
  if (s < 0) s += 86400;
  // For example, 3725 seconds into the day gives 01, 02 and 05, printed as "01:02:05".
  return sprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

// Why `url` cannot be made into a request, or nothing. What is wrong with the
// scheme's name or the host shows when the forward is sent.
std::optional<Error> badForwardURL(const std::string& url) {
  http::Request probe;
  probe.method = "POST";
  probe.url = url;
  if (auto ok = http::validateRequest(probe); !ok) return ok.error();
  const size_t colon = url.find(':');
  bool scheme = colon != std::string::npos && colon > 0;
  for (size_t i = 0; scheme && i < colon; i++) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // A scheme must start with a letter and may go on with letters, digits, '+', '-' or '.'; a
    // colon at index 0 fails at once.
    scheme = letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
  }
  // "localhost:3000/hook" fails here: "localhost" is a valid scheme, but ":30" is not "://".
  if (!scheme || url.compare(colon, 3, "://") != 0) return Error(sprintf("parse %q: missing protocol scheme", url));
  return std::nullopt;
}

class ClientFetcher final : public PayloadFetcher {
 public:
  // Holds a reference, so the client must outlive the fetcher.
  explicit ClientFetcher(api::Client& c) : c_(c) {}
  Result<std::vector<api::WebhookDelivery>> ListDeliveries(const CancelContext& ctx,
                                                           const api::DeliveryFilter& f) override {
    return api::ListDeliveries(c_, ctx, f);
  }
  Result<api::DeliveryPayload> GetDeliveryPayload(const CancelContext& ctx, std::string_view id) override {
    return api::GetDeliveryPayload(c_, ctx, id);
  }

 private:
  api::Client& c_;
};

// One forward: fetch the payload, POST it signed to the receiver, print one line.
void forwardOne(Context& ctx, PayloadFetcher& fetcher, const api::WebhookDelivery& d, const std::string& url,
                const std::string& key) {
  std::ostream& out = *ctx.out;
  const std::string head = sprintf("%s  %-22s", clockLabel(ctx.now()), termSafe(d.EventType));
  // Every failure below prints one line and returns without a retry; the id is already in the seen
  // set, so that delivery is not forwarded again.
  auto payload = fetcher.GetDeliveryPayload(ctx.cancel, d.ID);
  if (!payload) {
    out << sprintf("%s could not read payload: %v\n", head, termSafe(payload.error().message())) << std::flush;
    return;
  }
  if (auto bad = badForwardURL(url)) {
    out << sprintf("%s bad forward url: %v\n", head, termSafe(bad->message())) << std::flush;
    return;
  }
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.timeout = kForwardTimeout;
  req.bodyLimit = kMaxAnswer;
  // Unix seconds from ctx.now(); the same string is sent as Webhook-Timestamp and used in the
  // signature, so the two match.
  const std::string timestamp = std::to_string(ctx.now().sec);
  req.headers.set("Content-Type", "application/json");
  req.headers.set("Webhook-Id", d.ID);
  req.headers.set("Webhook-Timestamp", timestamp);
  req.headers.set("Webhook-Event-Type", d.EventType);
  // With an empty key the request goes out without a Webhook-Signature header.
  if (!key.empty()) {
    auto sig = sign(key, d.ID, timestamp, payload->Payload);
    if (!sig) {
      out << sprintf("%s → %v\n", head, termSafe(sig.error().message())) << std::flush;
      return;
    }
    req.headers.set("Webhook-Signature", std::move(*sig));
  }
  // The payload is moved into the body only after sign has read it; moving it earlier would mean
  // signing the moved-from string.
  req.body = std::move(payload->Payload);
  auto resp = ctx.http().roundTrip(req, ctx.cancel);
  if (!resp) {
    out << sprintf("%s → %v\n", head, termSafe(resp.error().message())) << std::flush;
    return;
  }
  // Any HTTP status is printed as the result, and a 4xx or 5xx answer does not end the loop.
  out << sprintf("%s → %d\n", head, resp->status) << std::flush;
}

Status runListenCmd(Context& ctx, const cli::Command& cmd) {
  // Both usage checks come before clientFor, so --json or a blank --forward-to is reported without
  // needing credentials.
  if (Status refused = refuseLiveJSON(jsonFlag(cmd), "webhook listen"); !refused) return refused;
  ListenOptions opts;
  opts.forwardTo = cmd.getString("forward-to");
  // A value made only of spaces counts as missing.
  if (trimASCIISpace(opts.forwardTo).empty()) {
    return fail(errorf("--forward-to is required; give it the url your receiver serves: %w", ErrUsage));
  }
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  opts.secret = cmd.getString("secret");
  opts.endpoint = cmd.getString("endpoint");
  opts.interval = cmd.getDuration("interval");
  opts.skipBacklog = cmd.getBool("skip-backlog");
  ClientFetcher fetcher(*client);
  return runWebhookListen(ctx, fetcher, opts);
}

}  // namespace

Status runWebhookListen(Context& ctx, PayloadFetcher& fetcher, const ListenOptions& opts) {
  const Duration interval = pollInterval(opts.interval);
  auto key = signingKeyFrom(opts.secret);
  if (!key) return fail(key.error());
  // A probe HMAC over an empty message checks that signing works at all before anything is
  // printed.
  if (!key->empty()) {
    // A machine without libcrypto learns it now rather than at every forward.
    if (auto probe = hmacSHA256(*key, ""); !probe) return fail(probe.error());
  }
  std::ostream& out = *ctx.out;
  if (key->empty()) out << "No --secret given, so forwards carry no signature. A receiver that verifies will reject them.\n";
  out << sprintf("Forwarding to %s. Ctrl-C to stop.\n", termSafe(opts.forwardTo)) << std::flush;

  // Every listed id is inserted before the skip test, so on the first poll with skipBacklog the
  // backlog is recorded but not forwarded. For example, a first poll of A,B forwards nothing; a
  // next poll of A,B,C forwards only C.
  std::set<std::string, std::less<>> seen;
  bool first = true;
  // Endpoint filter from --endpoint, no status filter, and a window of kWindow (50) deliveries per
  // poll.
  const api::DeliveryFilter filter{opts.endpoint, "", kWindow};
  pollEvery(ctx, interval, [&] {
    auto listed = fetcher.ListDeliveries(ctx.cancel, filter);
    if (!listed) {
      out << sprintf("poll failed, retrying: %v\n", termSafe(listed.error().message())) << std::flush;
      return;
    }
    // Sorted so that deliveries found in the same poll are forwarded in creation order.
    sortOldestFirst(*listed);
    const bool skip = first && opts.skipBacklog;
    first = false;
    for (const api::WebhookDelivery& d : *listed) {
      if (!seen.insert(d.ID).second || skip) continue;
      forwardOne(ctx, fetcher, d, opts.forwardTo, *key);
    }
  });
  return {};
}

std::unique_ptr<cli::Command> newWebhookListenCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("listen", "Forward deliveries to a local server");
  cmd->longHelp =
      "Watches for new deliveries and re-sends each one to a URL on your machine, signed exactly as the platform "
      "signs it, so you can build a receiver without a tunnel.\n\n"
      "PASS --secret. Without the endpoint's signing secret this forwards unsigned, and any receiver that verifies "
      "will reject every event, which looks like a broken receiver rather than a missing flag. The secret is shown "
      "once when the endpoint is created.\n\n"
      "Reading a payload needs the topic's own read scope as well as read_webhooks: the body of an orders/paid "
      "delivery is order data. A 403 here names the scope to add.";
  cmd->example = sprintf(
      "  tamborel webhook listen --forward-to http://localhost:3000/webhooks --secret %s...\n"
      "  tamborel webhook listen --forward-to http://localhost:3000/webhooks --endpoint whe_123",
      kWebhookSecretPrefix);
  cmd->args = cli::NoArgs();
  cmd->flags().addString("forward-to", 0, "", "url on your machine to re-send deliveries to");
  cmd->flags().addString("secret", 0, "", "the endpoint's signing secret, so forwards are signed like real ones");
  cmd->flags().addString("endpoint", 0, "", "only deliveries to this endpoint id");
  cmd->flags().addDuration("interval", 0, std::chrono::seconds(3), "how often to poll");
  // Defaults to true, so deliveries present at start-up are not forwarded unless the flag is
  // turned off.
  cmd->flags().addBool("skip-backlog", 0, true, "ignore deliveries that already existed when this started");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runListenCmd(ctx, self); };
  return cmd;
}

}  // namespace tb

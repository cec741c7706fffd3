// The `webhook` group and its inspection commands: list deliveries and endpoints,
// replay a delivery, send a test event, and watch deliveries arrive. `listen` and
// `scaffold` live in webhook_listen.cpp and webhook_scaffold.cpp.
#include "cmd/webhook.hpp"

#include <algorithm>
#include <ostream>
#include <set>

#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {

using api::WebhookDelivery;
using api::WebhookEndpoint;

// Builds the webhook command group and the handlers for listing deliveries, replaying one, testing
// an endpoint, tailing new deliveries and listing endpoints. Each handler resolves an API client
// through clientFor, calls one api function and passes both a human text and a JSON document to
// emit, which picks one of them from the --json flag. The deliveries and tail commands share the
// same filter flags (read by filterFrom) and their output columns. pollInterval and
// sortOldestFirst are shared with listen, which this group also attaches along with scaffold.
Duration pollInterval(Duration d) { return d <= Duration::zero() ? Duration(std::chrono::seconds(3)) : d; }

// Stable sort, so deliveries with equal CreatedAt keep the relative order the API returned them
// in.
void sortOldestFirst(std::vector<WebhookDelivery>& deliveries) {
  std::stable_sort(deliveries.begin(), deliveries.end(),
                   [](const WebhookDelivery& a, const WebhookDelivery& b) { return a.CreatedAt < b.CreatedAt; });
}

namespace {

// Appended to the event type of deliveries that are not replayable, marking them in the human
// table.
constexpr std::string_view kTestSuffix = " (test)";

// An empty optional becomes a JSON null, so the key is always present in the document, with value
// null, instead of being left out.
json::Value optionalInt(const std::optional<int64_t>& v) { return v ? json::Value(*v) : json::Value(); }
json::Value optionalText(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

// Declared on both deliveries and tail so they filter in the same way; limit defaults to 20.
void addFilterFlags(cli::Command& cmd) {
  cmd.flags().addString("status", 0, "", "only deliveries with this status (pending, succeeded, failed)");
  cmd.flags().addString("endpoint", 0, "", "only deliveries to this endpoint id");
  cmd.flags().addInt("limit", 0, 20, "how many to fetch");
}

// Field order follows DeliveryFilter: endpoint id, then status, then limit.
api::DeliveryFilter filterFrom(const cli::Command& cmd) {
  return api::DeliveryFilter{cmd.getString("endpoint"), cmd.getString("status"), cmd.getInt("limit")};
}

Status runDeliveries(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto listed = api::ListDeliveries(*client, ctx.cancel, filterFrom(cmd));
  if (!listed) return fail(listed.error());

  json::Value list = json::Value::array();
  json::Value doc = json::Value::object();
  // The JSON still carries "deliveries": [] so a script sees the same shape whether or not
  // anything matched.
  if (listed->empty()) {
    doc.set("deliveries", std::move(list));
    return emit(*ctx.out, jsonFlag(cmd), "No deliveries match.\n", doc);
  }
  std::string human;
  bool anyReplayable = false;
  for (const WebhookDelivery& d : *listed) {
    std::string type = termSafe(d.EventType);
    if (!d.Replayable()) type += kTestSuffix;
    // Set once any listed delivery is replayable, so the replay hint appears only when there is
    // something it can act on.
    anyReplayable = anyReplayable || d.Replayable();
    human += sprintf("%-28s %-22s %-10s %-2d attempt(s)  %s\n", termSafe(d.ID), type, termSafe(d.Status), d.Attempts,
                     termSafe(d.DescribeOutcome()));
    json::Value item = json::Value::object();
    item.set("attempts", d.Attempts);
    item.set("endpoint_id", d.EndpointID);
    item.set("event_type", d.EventType);
    item.set("id", d.ID);
    item.set("last_error", optionalText(d.LastError));
    item.set("last_status_code", optionalInt(d.LastStatusCode));
    item.set("replayable", d.Replayable());
    item.set("status", d.Status);
    list.push(std::move(item));
  }
  if (anyReplayable) human += "\nReplay one with: tamborel webhook replay <id>\n";
  doc.set("deliveries", std::move(list));
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

Status runReplay(Context& ctx, const cli::Command& cmd, const cli::Args& args) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  // The client is resolved first, so missing credentials are reported before a missing id;
  // MaximumNArgs(1) allows zero arguments so that this message, with its hint, is the one the user
  // sees.
  if (args.empty() || args[0].empty()) {
    return fail(errorf("a delivery id is required; list them with `tamborel webhook deliveries`: %w", ErrUsage));
  }
  const std::string& id = args[0];
  auto d = api::RedeliverWebhook(*client, ctx.cancel, id);
  if (!d) return fail(errorf("could not replay %s: %w", id, d.error()));
  json::Value delivery = json::Value::object();
  delivery.set("id", d->ID);
  delivery.set("status", d->Status);
  json::Value doc = json::Value::object();
  doc.set("delivery", std::move(delivery));
  // The document records both the id that was asked for and the id and status the API returned for
  // the queued delivery.
  doc.set("replayed", id);
  return emit(*ctx.out, jsonFlag(cmd),
              sprintf("Queued %s (%s) for redelivery to %s.\nWatch it with: tamborel webhook tail\n", termSafe(d->ID),
                      termSafe(d->EventType), termSafe(d->EndpointID)),
              doc);
}

Status runWebhookTest(Context& ctx, const cli::Command& cmd, const cli::Args& args) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  if (args.empty() || args[0].empty()) {
    return fail(errorf("an endpoint id is required; list them with `tamborel webhook endpoints`: %w", ErrUsage));
  }
  const std::string& id = args[0];
  auto res = api::TestWebhookEndpoint(*client, ctx.cancel, id);
  if (!res) return fail(errorf("could not send a test to %s: %w", id, res.error()));

  // For example, status 502 with error "timeout" gives "HTTP 502 (timeout)"; with no status code
  // and no error it is just "no response".
  std::string outcome = res->StatusCode ? sprintf("HTTP %d", *res->StatusCode) : std::string("no response");
  if (res->Error && !res->Error->empty()) outcome += " (" + *res->Error + ")";
  json::Value doc = json::Value::object();
  doc.set("delivered", res->Delivered);
  doc.set("error", optionalText(res->Error));
  doc.set("status_code", optionalInt(res->StatusCode));
  const bool asJSON = jsonFlag(cmd);
  // A rejected test is printed first and then turned into a failure, so the command exits non-zero
  // while still showing the outcome; if printing itself fails, that error is returned instead.
  if (res->Delivered) return emit(*ctx.out, asJSON, sprintf("Delivered: %s\n", termSafe(outcome)), doc);
  auto printed = emit(*ctx.out, asJSON, sprintf("Your endpoint did not accept the test: %s\n", termSafe(outcome)), doc);
  if (!printed) return printed;
  return fail(errorf("endpoint %s did not accept the test delivery (%s)", id, outcome));
}

Status runTail(Context& ctx, const cli::Command& cmd) {
  // Checked before the client is resolved, so --json is refused even without credentials.
  if (jsonFlag(cmd)) {
    return fail(errorf("`webhook tail` is a live stream, so --json is refused; use `tamborel webhook deliveries --json`: %w",
                       ErrUsage));
  }
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const Duration interval = pollInterval(cmd.getDuration("interval"));
  const api::DeliveryFilter filter = filterFrom(cmd);
  // Holds every id already printed for the life of the stream, so each delivery appears once even
  // though every poll returns the same recent window again.
  std::set<std::string, std::less<>> seen;
  std::ostream& out = *ctx.out;
  pollEvery(ctx, interval, [&] {
    auto listed = api::ListDeliveries(*client, ctx.cancel, filter);
    // A failed poll prints one line and skips this round; the stream keeps going.
    if (!listed) {
      out << sprintf("poll failed, retrying: %v\n", termSafe(listed.error().message())) << std::flush;
      return;
    }
    // Sorted before printing, so deliveries that first appear in the same poll are printed oldest
    // first.
    sortOldestFirst(*listed);
    for (const WebhookDelivery& d : *listed) {
      if (!seen.insert(d.ID).second) continue;
      out << sprintf("%-28s %-16s %-10s %s\n", termSafe(d.ID), termSafe(d.EventType), termSafe(d.Status),
                     termSafe(d.DescribeOutcome()));
    }
    out << std::flush;
  });
  return {};
}

// The state column of `endpoints`.
std::string endpointState(const WebhookEndpoint& e) {
  // Auto-disabled is checked first and wins over IsActive, whatever that flag holds.
  if (e.AutoDisabledAt) return "auto-disabled after repeated failures";
  return e.IsActive ? "active" : "inactive";
}

Status runEndpoints(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto listed = api::ListWebhookEndpoints(*client, ctx.cancel);
  if (!listed) return fail(listed.error());
  json::Value list = json::Value::array();
  json::Value doc = json::Value::object();
  if (listed->empty()) {
    doc.set("endpoints", std::move(list));
    return emit(*ctx.out, jsonFlag(cmd), "No webhook endpoints yet. Create one in Settings, Webhooks.\n", doc);
  }
  std::string human;
  for (const WebhookEndpoint& e : *listed) {
    // Events ["a","b"] render as "[a b]"; a missing list renders as "[]" in the table but becomes
    // null in the JSON, while an empty list becomes [].
    std::string topics = "[";
    json::Value events = json::Value::array();
    if (e.SubscribedEvents) {
      for (size_t i = 0; i < e.SubscribedEvents->size(); i++) {
        topics += (i ? " " : "") + termSafe((*e.SubscribedEvents)[i]);
        events.push((*e.SubscribedEvents)[i]);
      }
    }
    topics += "]";
    human += sprintf("%-28s %-9s %s\n    %s\n", termSafe(e.ID), endpointState(e), termSafe(e.URL), topics);
    json::Value item = json::Value::object();
    item.set("auto_disabled_at", e.AutoDisabledAt ? json::Value(formatRFC3339NanoKeepOffset(*e.AutoDisabledAt)) : json::Value());
    item.set("id", e.ID);
    item.set("is_active", e.IsActive);
    // events is moved only when the list exists, so JSON separates "no subscription list" (null)
    // from an empty one ([]).
    item.set("subscribed_events", e.SubscribedEvents ? std::move(events) : json::Value());
    item.set("url", e.URL);
    list.push(std::move(item));
  }
  doc.set("endpoints", std::move(list));
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newWebhookCmd(Context& ctx) {
  auto group = std::make_unique<cli::Command>("webhook", "Inspect, test and replay webhook deliveries");
  group->aliases = {"wh", "webhooks"};
  group->longHelp =
      "The loop for building a receiver.\n\n"
      "Endpoints are created in the dashboard. These commands cover what you cannot do from a browser tab: send a "
      "test event on demand, replay a delivery that failed, and watch deliveries arrive while you fix your handler.";

  auto deliveries = std::make_unique<cli::Command>("deliveries", "List recent webhook deliveries");
  deliveries->aliases = {"deliv"};
  deliveries->args = cli::NoArgs();
  addFilterFlags(*deliveries);
  deliveries->run = [&ctx](cli::Command& self, const cli::Args&) { return runDeliveries(ctx, self); };

  auto replay = std::make_unique<cli::Command>("replay <delivery-id>", "Send a past delivery again");
  replay->longHelp =
      "Replays one delivery to its endpoint as it is configured NOW.\n\n"
      "So a receiver fixed after a failure can be re-run against the event that broke it, without waiting for "
      "another order.";
  // Allows zero arguments so runReplay can reply with its own hint pointing at `webhook
  // deliveries`.
  replay->args = cli::MaximumNArgs(1);
  replay->run = [&ctx](cli::Command& self, const cli::Args& args) { return runReplay(ctx, self, args); };

  auto test = std::make_unique<cli::Command>("test <endpoint-id>", "Send a signed test event to an endpoint");
  test->longHelp =
      "Sends a sample event so a receiver can be built and verified before a real order exists.\n\n"
      "EXITS NON-ZERO IF THE RECEIVER DOES NOT ACCEPT IT. The API call succeeding is not the question being asked; "
      "whether your endpoint works is.";
  test->args = cli::MaximumNArgs(1);
  test->run = [&ctx](cli::Command& self, const cli::Args& args) { return runWebhookTest(ctx, self, args); };

  auto tail = std::make_unique<cli::Command>("tail", "Watch deliveries as they arrive");
  tail->longHelp =
      "Polls for new deliveries and prints each one once. Ctrl-C to stop.\n\n"
      "`--json` is refused here for the same reason `theme dev` refuses it: this is a stream for a person. For "
      "scripted output run `tamborel webhook deliveries --json` in a loop.";
  tail->args = cli::NoArgs();
  addFilterFlags(*tail);
  // A zero or negative --interval falls back to 3 seconds through pollInterval.
  tail->flags().addDuration("interval", 0, std::chrono::seconds(3), "how often to poll");
  tail->run = [&ctx](cli::Command& self, const cli::Args&) { return runTail(ctx, self); };

  auto endpoints = std::make_unique<cli::Command>("endpoints", "List webhook endpoints and what they subscribe to");
  endpoints->aliases = {"ep"};
  endpoints->args = cli::NoArgs();
  endpoints->run = [&ctx](cli::Command& self, const cli::Args&) { return runEndpoints(ctx, self); };

  group->add(std::move(deliveries));
  group->add(std::move(replay));
  group->add(std::move(test));
  group->add(std::move(tail));
  group->add(std::move(endpoints));
  group->add(newWebhookScaffoldCmd(ctx));
  group->add(newWebhookListenCmd(ctx));
  return group;
}

}  // namespace tb

// `logs list` and `logs tail`: the store's audit log of writes, read once or followed
// as it grows. Both are views; nothing is written to the store.
#include <algorithm>
#include <ostream>
#include <set>

#include "api/activity.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/stream.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Used when --interval is zero or negative.
constexpr Duration kDefaultTailInterval = std::chrono::seconds(5);

// list and tail share these filters; --limit defaults to 20.
void addEventFlags(cli::Command& cmd) {
  cmd.flags().addString("action", 0, "", "only this action, for example promotion.created");
  cmd.flags().addString("actor", 0, "", "only this actor type");
  cmd.flags().addString("resource", 0, "", "only writes touching this resource id");
  cmd.flags().addInt("limit", 0, 20, "how many to fetch");
}

api::EventFilter eventFilterFrom(const cli::Command& cmd) {
  return api::EventFilter{cmd.getString("action"), cmd.getString("actor"), cmd.getString("resource"),
                          cmd.getInt("limit")};
}

// One line of either view: the time as `when` gives it, action, actor, resource.
std::string eventLine(const api::Event& e, const std::string& when) {
  // when comes already formatted: list passes a full UTC date and time, tail only the clock time.
  return sprintf("%s  %-28s %-10s %s\n", when, termSafe(e.Action), termSafe(e.ActorType),
                 termSafe(api::Describe(e)));
}

// An absent value becomes JSON null, so a missing resource stays distinct from an empty id.
json::Value optionalText(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

Status runLogsList(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto events = api::ListEvents(*client, ctx.cancel, eventFilterFrom(cmd));
  if (!events) return fail(events.error());

  json::Value list = json::Value::array();
  // The "No events match." text is human only; JSON gets an empty array.
  std::string human = events->empty() ? "No events match.\n" : "";
  for (const api::Event& e : *events) {
    human += eventLine(e, utcDateTime(e.CreatedAt));
    json::Value item = json::Value::object();
    item.set("action", e.Action);
    item.set("actor_type", e.ActorType);
    item.set("created_at", formatRFC3339(e.CreatedAt.utc()));
    item.set("id", e.ID);
    item.set("resource_id", optionalText(e.ResourceID));
    item.set("resource_type", optionalText(e.ResourceType));
    list.push(std::move(item));
  }
  json::Value doc = json::Value::object();
  doc.set("events", std::move(list));
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

Status runLogsTail(Context& ctx, const cli::Command& cmd) {
  // Refused before any client is built or request is sent.
  if (jsonFlag(cmd)) {
    return fail(errorf("`logs tail` is a live stream, so --json is refused; use `tamborel logs list --json`: %w",
                       ErrUsage));
  }
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const api::EventFilter filter = eventFilterFrom(cmd);
  Duration interval = cmd.getDuration("interval");
  if (interval <= Duration::zero()) interval = kDefaultTailInterval;

  std::ostream& out = *ctx.out;
  // seen lasts across polls and grows with every distinct event ID, so each entry is printed once
  // however often it is returned.
  std::set<std::string> seen;
  pollEvery(ctx, interval, [&] {
    auto events = api::ListEvents(*client, ctx.cancel, filter);
    // Cancellation is checked before the error, so an interrupted request is not reported as a
    // failed poll.
    if (ctx.cancel.done()) return;  // interrupted mid-request: end quietly
    if (!events) {
      // A failed poll is printed to standard output and polling continues.
      out << sprintf("poll failed, retrying: %v\n", events.error()) << std::flush;
      return;
    }
    // Each batch is printed oldest first; the sort is stable, so entries with equal times keep the
    // API's order.
    std::stable_sort(events->begin(), events->end(),
                     [](const api::Event& a, const api::Event& b) { return a.CreatedAt < b.CreatedAt; });
    for (const api::Event& e : *events) {
      if (!seen.insert(e.ID).second) continue;
      out << eventLine(e, utcClock(e.CreatedAt));
    }
    out << std::flush;
  });
  // Ends with success whatever the polls returned, since their failures were only printed.
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newLogsCmd(Context& ctx) {
  auto logs = std::make_unique<cli::Command>("logs", "Read the store's audit log");
  logs->longHelp =
      "The record of writes to your store: who changed what, newest first.\n\n"
      "This is an AUDIT LOG, not a webhook feed. Its action names are dotted (promotion.created) and webhook "
      "topics are slashed (products/created); the two sets are disjoint and neither accepts the other's values. "
      "To receive events as they happen, use `tamborel webhook`.";

  auto tail = std::make_unique<cli::Command>("tail", "Watch writes as they happen");
  tail->longHelp =
      "Polls the audit log and prints each entry once. Ctrl-C to stop.\n\n"
      "`--json` is refused: this is a stream for a person. For scripted output run `tamborel logs list --json` in "
      "your own loop.";
  tail->args = cli::NoArgs();
  addEventFlags(*tail);
  tail->flags().addDuration("interval", 0, kDefaultTailInterval, "how often to poll");
  tail->run = [&ctx](cli::Command& self, const cli::Args&) { return runLogsTail(ctx, self); };

  auto list = std::make_unique<cli::Command>("list", "List recent writes");
  list->args = cli::NoArgs();
  addEventFlags(*list);
  list->run = [&ctx](cli::Command& self, const cli::Args&) { return runLogsList(ctx, self); };

  // tail is added before list.
  logs->add(std::move(tail));
  logs->add(std::move(list));
  return logs;
}

}  // namespace tb

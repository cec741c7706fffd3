// `logs list`: the recent entries of the audit log, newest first.
#include <optional>
#include <string>

#include "base/format.hpp"
#include "base/time.hpp"
#include "cmd/logs/logs.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/stream.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Maps an absent value to a default-constructed json::Value rather than an empty string, so a
// missing resource id or type stays distinguishable from an empty one in the JSON.
json::Value optionalText(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

Status runLogsList(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto events = api::ListEvents(*client, ctx.cancel, eventFilterFrom(cmd));
  if (!events) return fail(events.error());

  json::Value list = json::Value::array();
  // When nothing matches, the human text is one notice line, while the JSON still carries an empty
  // "events" array.
  std::string human = events->empty() ? "No events match.\n" : "";
  // Entries come out in the order ListEvents returns them; nothing here re-sorts them.
  for (const api::Event& e : *events) {
    // The human line shows the full UTC date and time; `logs tail` passes utcClock instead.
    human += eventLine(e, utcDateTime(e.CreatedAt));
    json::Value item = json::Value::object();
    item.set("action", e.Action);
    item.set("actor_type", e.ActorType);
    // created_at is always RFC 3339 in UTC, whatever form the human line uses.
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

}  // namespace

std::unique_ptr<cli::Command> newLogsListCmd(Context& ctx) {
  auto list = std::make_unique<cli::Command>("list", "List recent writes");
  list->args = cli::NoArgs();
  addEventFlags(*list);
  list->run = [&ctx](cli::Command& self, const cli::Args&) { return runLogsList(ctx, self); };
  return list;
}

}  // namespace tb

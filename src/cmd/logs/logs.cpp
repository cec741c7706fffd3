// The `logs` group: the store's audit log of writes, read once or followed as it
// grows. Both are views; nothing is written to the store.
#include "cmd/logs/logs.hpp"

#include "base/format.hpp"
#include "cmd/commands.hpp"

namespace tb {

void addEventFlags(cli::Command& cmd) {
  // The string flags default to empty and eventFilterFrom passes them on as they stand, so an
  // unset flag reaches the filter as an empty string.
  cmd.flags().addString("action", 0, "", "only this action, for example promotion.created");
  cmd.flags().addString("actor", 0, "", "only this actor type");
  cmd.flags().addString("resource", 0, "", "only writes touching this resource id");
  cmd.flags().addInt("limit", 0, 20, "how many to fetch");
}

api::EventFilter eventFilterFrom(const cli::Command& cmd) {
  // Aggregate initialisation is positional: action, actor, resource, limit must stay in
  // api::EventFilter's member order, or values land in the wrong fields.
  return api::EventFilter{cmd.getString("action"), cmd.getString("actor"), cmd.getString("resource"),
                          cmd.getInt("limit")};
}

std::string eventLine(const api::Event& e, const std::string& when) {
  // Every field that comes from the store passes through termSafe before it reaches the terminal;
  // action and actor are padded to 28 and 10 columns, so columns line up only while the values
  // fit.
  return sprintf("%s  %-28s %-10s %s\n", when, termSafe(e.Action), termSafe(e.ActorType),
                 termSafe(api::Describe(e)));
}

std::unique_ptr<cli::Command> newLogsCmd(Context& ctx) {
  auto logs = std::make_unique<cli::Command>("logs", "Read the store's audit log");
  logs->longHelp =
      "The record of writes to your store: who changed what, newest first.\n\n"
      "This is an AUDIT LOG, not a webhook feed. Its action names are dotted (promotion.created) and webhook "
      "topics are slashed (products/created); the two sets are disjoint and neither accepts the other's values. "
      "To receive events as they happen, use `tamborel webhook`.";
  logs->add(newLogsTailCmd(ctx));
  logs->add(newLogsListCmd(ctx));
  return logs;
}

}  // namespace tb

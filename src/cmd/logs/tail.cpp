// `logs tail`: follows the audit log, printing each new entry once, oldest first,
// until interrupted.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <set>
#include <string>

#include "base/format.hpp"
#include "cmd/logs/logs.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/stream.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Serves both as the flag's default and as the fallback when --interval is zero or negative.
constexpr Duration kDefaultTailInterval = std::chrono::seconds(5);

Status runLogsTail(Context& ctx, const cli::Command& cmd) {
  // A failing status from refuseLiveJSON ends the command before any client is made or any poll
  // starts; its hint points at `logs list --json`.
  if (Status refused = refuseLiveJSON(jsonFlag(cmd), "logs tail", "tamborel logs list --json"); !refused) {
    return refused;
  }
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const api::EventFilter filter = eventFilterFrom(cmd);
  Duration interval = cmd.getDuration("interval");
  if (interval <= Duration::zero()) interval = kDefaultTailInterval;

  std::ostream& out = *ctx.out;
  // IDs already printed, kept for the whole run so that entries returned again by later,
  // overlapping polls are not printed twice; it only grows.
  std::set<std::string> seen;
  pollEvery(ctx, interval, [&] {
    auto events = api::ListEvents(*client, ctx.cancel, filter);
    // Checked before the error, so that an interruption during the request is not reported as a
    // failed poll.
    if (ctx.cancel.done()) return;  // interrupted mid-request: end quietly
    if (!events) {
      // A failed poll prints one line and returns; `seen` is untouched, so entries missed now are
      // still printed when a later poll returns them.
      out << sprintf("poll failed, retrying: %v\n", events.error()) << std::flush;
      return;
    }
    // Puts each batch oldest first; the stable sort keeps the API's order among entries with the
    // same CreatedAt.
    std::stable_sort(events->begin(), events->end(),
                     [](const api::Event& a, const api::Event& b) { return a.CreatedAt < b.CreatedAt; });
    for (const api::Event& e : *events) {
      // insert reports false for an ID already in `seen`, which skips it.
      if (!seen.insert(e.ID).second) continue;
      out << eventLine(e, utcClock(e.CreatedAt));
    }
    out << std::flush;
  });
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newLogsTailCmd(Context& ctx) {
  auto tail = std::make_unique<cli::Command>("tail", "Watch writes as they happen");
  tail->longHelp =
      "Polls the audit log and prints each entry once. Ctrl-C to stop.\n\n"
      "`--json` is refused: this is a stream for a person. For scripted output run `tamborel logs list --json` in "
      "your own loop.";
  tail->args = cli::NoArgs();
  addEventFlags(*tail);
  tail->flags().addDuration("interval", 0, kDefaultTailInterval, "how often to poll");
  tail->run = [&ctx](cli::Command& self, const cli::Args&) { return runLogsTail(ctx, self); };
  return tail;
}

}  // namespace tb

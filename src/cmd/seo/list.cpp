// `seo list`: every meta override the store has set, by resource type and id.
#include <algorithm>
#include <string>

#include "api/activity.hpp"
#include "base/format.hpp"
#include "cmd/seo/seo.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Lists every override sorted by resource type and then id: one line per record in human mode, and
// each record through api::toJSON in JSON mode.
Status runSEOList(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto records = api::ListSEO(*client, ctx.cancel);
  if (!records) return fail(records.error());
  // Stable, so records with the same type and id keep the order the API gave.
  std::stable_sort(records->begin(), records->end(), [](const api::SEORecord& a, const api::SEORecord& b) {
    if (a.ResourceType != b.ResourceType) return a.ResourceType < b.ResourceType;
    return a.ResourceID < b.ResourceID;
  });
  // The notice is human only; JSON gets an empty records array.
  std::string human = records->empty() ? "No SEO overrides set.\n" : "";
  json::Value list = json::Value::array();
  for (const api::SEORecord& r : *records) {
    human += sprintf("  %-12s %-30s %s\n", termSafe(r.ResourceType), termSafe(r.ResourceID),
                     termSafe(truncate(deref(r.Title), 40)));
    list.push(api::toJSON(r));
  }
  json::Value doc = json::Value::object();
  doc.set("records", std::move(list));
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newSEOListCmd(Context& ctx) {
  auto list = std::make_unique<cli::Command>("list", "List every SEO override");
  list->args = cli::NoArgs();
  list->run = [&ctx](cli::Command& self, const cli::Args&) { return runSEOList(ctx, self); };
  return list;
}

}  // namespace tb

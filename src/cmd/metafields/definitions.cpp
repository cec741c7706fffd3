// `metafields definitions`: what each metafield may hold, sorted by resource type,
// namespace and key.
#include <algorithm>

#include "api/products.hpp"
#include "base/format.hpp"
#include "cmd/metafields/metafields.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Fetches every definition in one call and sorts them, so the JSON array and the human table come
// out in the same stable order.
Status runMetafieldDefinitions(Context& ctx, api::Client& client, bool asJSON) {
  auto listed = api::ListMetafieldDefinitions(client, ctx.cancel);
  if (!listed) return fail(listed.error());
  std::vector<api::MetafieldDefinition> defs = std::move(*listed);
  // Orders by resource type, then namespace, then key; for example a "product" definition sorts
  // before a "variant" one whatever their namespaces. stable_sort keeps the API's order among
  // exact ties.
  std::stable_sort(defs.begin(), defs.end(), [](const api::MetafieldDefinition& a, const api::MetafieldDefinition& b) {
    if (a.ResourceType != b.ResourceType) return a.ResourceType < b.ResourceType;
    if (a.Namespace != b.Namespace) return a.Namespace < b.Namespace;
    return a.Key < b.Key;
  });
  json::Value list = json::Value::array();
  std::string human;
  for (const auto& d : defs) {
    list.push(api::toJSON(d));
    // termSafe runs before padding, so the widths apply to the sanitised text. A value longer than
    // its column pushes later columns right instead of being cut.
    human += sprintf("  %-12s %-16s %-22s %-18s %s\n", termSafe(d.ResourceType), termSafe(d.Namespace),
                     termSafe(d.Key), termSafe(d.Type), termSafe(d.Label));
  }
  json::Value doc = json::Value::object();
  doc.set("definitions", std::move(list));
  // With no definitions, human mode prints a single notice, while the JSON document still holds an
  // empty "definitions" array.
  return emit(*ctx.out, asJSON, defs.empty() ? std::string("No metafield definitions.\n") : human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newMetafieldsDefinitionsCmd(Context& ctx) {
  auto defs = std::make_unique<cli::Command>("definitions", "List what each metafield may hold");
  defs->args = cli::NoArgs();
  defs->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runMetafieldDefinitions(ctx, *client, jsonFlag(self));
  };
  return defs;
}

}  // namespace tb

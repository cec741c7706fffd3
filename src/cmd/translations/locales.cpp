// `translations locales`: the locales enabled on the store, sorted by code.
#include <algorithm>

#include "api/localisation.hpp"
#include "base/format.hpp"
#include "cmd/translations/translations.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

// Lists the store's locales and prints them as a table or as JSON. A failed API call returns its
// error unchanged. The list is stable-sorted by Code, so locales with equal codes keep the order
// the API sent. Each row pads the code to 8 columns and marks the default locale. The JSON
// document is always {"locales": [...]}, with an empty array when none are enabled. The human text
// then becomes a single "No locales enabled." line instead of an empty table.
Status runTranslationsLocales(Context& ctx, api::Client& client, bool asJSON) {
  auto listed = api::ListLocales(client, ctx.cancel);
  if (!listed) return fail(listed.error());
  std::vector<api::Locale> locales = std::move(*listed);
  std::stable_sort(locales.begin(), locales.end(),
                   [](const api::Locale& a, const api::Locale& b) { return a.Code < b.Code; });
  json::Value list = json::Value::array();
  std::string human;
  for (const api::Locale& l : locales) {
    list.push(api::toJSON(l));
    human += sprintf("  %-8s %s%s\n", termSafe(l.Code), termSafe(l.Name), l.IsDefault ? "  (default)" : "");
  }
  json::Value doc = json::Value::object();
  doc.set("locales", std::move(list));
  return emit(*ctx.out, asJSON, locales.empty() ? std::string("No locales enabled.\n") : human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newTranslationsLocalesCmd(Context& ctx) {
  auto loc = std::make_unique<cli::Command>("locales", "List the locales enabled on the store");
  loc->args = cli::NoArgs();
  loc->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runTranslationsLocales(ctx, *client, jsonFlag(self));
  };
  return loc;
}

}  // namespace tb

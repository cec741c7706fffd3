// `theme list` shows the templates the store serves with their publication state.
#include <algorithm>
#include <functional>

#include "api/templates.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

using api::Template;

// Where `theme list` gets the templates from: the store's API, or a substitute.
using themeLister = std::function<Result<std::vector<Template>>()>;

// Three states from two facts: an unpublished template is "draft only" whatever its markup, and a
// published one is "published +draft" when its draft markup differs from the published markup,
// else "published".
const char* templateState(const Template& t) {
  if (!t.Published) return "draft only";
  return t.DraftMarkup != t.PublishedMarkup ? "published +draft" : "published";
}

// Takes the templates from the injected lister, so the listing can run without the store's API; a
// lister error is returned before anything is printed.
Status runThemeList(Context& ctx, const themeLister& lister, bool asJSON) {
  auto listed = lister();
  if (!listed) return fail(listed.error());
  std::vector<Template> templates = std::move(*listed);
  json::Value list = json::Value::array();
  // With no templates the JSON document is still {"templates": []}, so scripts see the same shape
  // as when the list is filled.
  if (templates.empty()) {
    json::Value doc = json::Value::object();
    doc.set("templates", std::move(list));
    return emit(*ctx.out, asJSON, "This store has no templates yet.\n", doc);
  }
  // Sorted by name; the stable sort keeps the lister's order among equal names.
  std::stable_sort(templates.begin(), templates.end(),
                   [](const Template& a, const Template& b) { return a.Name < b.Name; });
  std::string human;
  for (const Template& t : templates) {
    const Time updated = api::shownTime(t.UpdatedAt);
    std::string minute = formatRFC3339(updated).substr(0, 16);  // "2024-05-01T08:00"
    // Index 10 is the 'T' between date and time, so the human line shows "2024-05-01 08:00", while
    // the JSON below keeps the full timestamp.
    minute[10] = ' ';
    // The byte count is the draft markup's size, the same figure the JSON gives as draft_bytes,
    // and only the human name goes through termSafe.
    human += sprintf("  %-22s %-17s %-7s %6d bytes  %s\n", termSafe(t.Name), templateState(t), t.Chrome ? "chrome" : "",
                     t.DraftMarkup.size(), minute);
    json::Value item = json::Value::object();
    item.set("chrome", t.Chrome);
    item.set("draft_bytes", t.DraftMarkup.size());
    item.set("has_unpublished_changes", t.DraftMarkup != t.PublishedMarkup);
    item.set("name", t.Name);
    item.set("published", t.Published);
    item.set("updated_at", formatRFC3339(updated));
    list.push(std::move(item));
  }
  json::Value doc = json::Value::object();
  doc.set("templates", std::move(list));
  return emit(*ctx.out, asJSON, human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newThemeListCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("list", "List the templates this store serves");
  cmd->args = cli::NoArgs();
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runThemeList(ctx, [&] { return api::ListTemplates(*client, ctx.cancel); }, jsonFlag(self));
  };
  return cmd;
}

}  // namespace tb

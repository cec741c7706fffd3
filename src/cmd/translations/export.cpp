// `translations export`: walks the chosen resource types and writes every translation
// of each resource as CSV, sorted by locale, resource and field.
#include <algorithm>
#include <functional>

#include "api/localisation.hpp"
#include "base/csv.hpp"
#include "base/format.hpp"
#include "catalogue/translations.hpp"
#include "cmd/translations/translations.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

using api::Translation;

// Where the export reads from: the store's API, or a substitute.
struct exporter {
  std::function<Result<std::vector<std::string>>(std::string_view type)> ListResourceIDs;
  std::function<Result<std::vector<Translation>>(std::string_view type, std::string_view id, std::string_view locale)>
      ListTranslations;
};

exporter clientExporter(api::Client& client, const CancelContext& cancel) {
  return {[&client, &cancel](std::string_view type) { return api::ListResourceIDs(client, cancel, type); },
          [&client, &cancel](std::string_view type, std::string_view id, std::string_view locale) {
            return api::ListTranslations(client, cancel, type, id, locale);
          }};
}

Status runTranslationsExport(Context& ctx, const exporter& ex, const std::vector<std::string>& types,
                             const std::string& locale, const std::string& output, const std::string& store,
                             bool asJSON) {
  int64_t reads = 0;
  std::vector<std::pair<std::string, Translation>> entries;
  Progress progress(ctx, asJSON, "Exporting translations");
  progress.start();
  for (const std::string& type : types) {
    auto ids = ex.ListResourceIDs(type);
    if (!ids) return fail(errorf("listing %s: %w", type, ids.error()));
    reads++;
    for (const std::string& id : *ids) {
      auto listed = ex.ListTranslations(type, id, locale);
      if (!listed) return fail(errorf("%s %s: %w", type, termSafe(id), listed.error()));
      reads++;
      progress.step();
      for (Translation& t : *listed) {
        std::string k = Key(t.Locale, t.ResourceType, t.ResourceID, t.Field);
        entries.emplace_back(std::move(k), std::move(t));
      }
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  ExportOutput out;
  if (auto st = out.open(ctx, output); !st) return st;
  csv::Writer w([&out](std::string_view bytes) { return out.write(bytes); });
  if (auto st = w.write({"locale", "resource_type", "resource_id", "field", "value"}); !st)
    return fail(errorf("could not write the header: %w", st.error()));
  std::optional<ExportRecordWriter> record;
  if (out.keepsRecord()) record.emplace(kTranslationsKind, store);
  for (const auto& [key, t] : entries) {
    if (auto st = w.write({t.Locale, t.ResourceType, t.ResourceID, t.Field, t.Value}); !st)
      return fail(errorf("could not write a row: %w", st.error()));
    if (record) record->add(key, {t.Value});
  }
  if (record) out.setRecord(std::move(*record).finish());
  json::Value doc = json::Value::object();
  doc.set("output", output);
  doc.set("reads", reads);
  doc.set("rows", entries.size());
  return out.end(w, asJSON, "could not finish %s: %w",
                 sprintf("Wrote %s (%d translations, %d reads)\n", termSafe(output), entries.size(), reads), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newTranslationsExportCmd(Context& ctx) {
  std::vector<std::string> types;
  std::string names;
  for (const auto& t : api::kTranslatableTypes) {
    types.emplace_back(t.type);
    names += (names.empty() ? "" : ", ") + std::string(t.type);
  }

  auto exp = std::make_unique<cli::Command>("export", "Write the translation overlay to CSV");
  exp->args = cli::NoArgs();
  exp->longHelp = exportRecordHelp("translations.csv");
  exp->flags().addString("output", 'o', "", "file to write (default: stdout)");
  exp->flags().addString("locale", 0, "", "only this locale");
  cli::Flag& rt = exp->flags().addStringSlice("resource-type", 0, "which resource types to walk: " + names);
  rt.listValue = types;
  rt.defText = "[";
  for (size_t i = 0; i < types.size(); i++) rt.defText += (i ? "," : "") + types[i];
  rt.defText += "]";
  exp->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    auto store = recordStore(self, ctx);
    if (!store) return fail(store.error());
    return runTranslationsExport(ctx, clientExporter(*client, ctx.cancel), self.getStrings("resource-type"),
                                 self.getString("locale"), self.getString("output"), *store, jsonFlag(self));
  };
  return exp;
}

}  // namespace tb

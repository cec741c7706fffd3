// `translations` moves the store's translation overlay to and from CSV: export walks
// the chosen resource types, import sends only the values that differ, and `locales`
// lists what the store has enabled.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "api/localisation.hpp"
#include "base/csv.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "catalogue/edit.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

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

// The identity of a translation: locale, resource type, resource id and field.
std::string Key(std::string_view locale, std::string_view type, std::string_view id, std::string_view field) {
  std::string k;
  k.reserve(locale.size() + type.size() + id.size() + field.size() + 3);
  k.append(locale).append(1, '\0').append(type).append(1, '\0').append(id).append(1, '\0').append(field);
  return k;
}

Status runTranslationsExport(Context& ctx, const exporter& ex, const std::vector<std::string>& types,
                             const std::string& locale, const std::string& output, bool asJSON) {
  int64_t reads = 0;
  std::vector<std::pair<std::string, Translation>> entries;
  for (const std::string& type : types) {
    auto ids = ex.ListResourceIDs(type);
    if (!ids) return fail(errorf("listing %s: %w", type, ids.error()));
    reads++;
    for (const std::string& id : *ids) {
      auto listed = ex.ListTranslations(type, id, locale);
      if (!listed) return fail(errorf("%s %s: %w", type, termSafe(id), listed.error()));
      reads++;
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
  for (const auto& [_, t] : entries) {
    if (auto st = w.write({t.Locale, t.ResourceType, t.ResourceID, t.Field, t.Value}); !st)
      return fail(errorf("could not write a row: %w", st.error()));
  }
  if (auto st = w.flush(); !st) return fail(errorf("could not write the csv: %w", st.error()));
  if (!out.toFile()) return out.finish();
  if (auto st = out.finish(); !st) return fail(errorf("could not finish %s: %w", output, st.error()));
  json::Value doc = json::Value::object();
  doc.set("output", output);
  doc.set("reads", reads);
  doc.set("rows", entries.size());
  return emit(*ctx.out, asJSON,
              sprintf("Wrote %s (%d translations, %d reads)\n", termSafe(output), entries.size(), reads), doc);
}

Status runTranslationsImport(Context& ctx, api::Client& client, const std::string& path, bool dryRun, bool asJSON) {
  auto file = readCSV(ctx, path, {"locale", "resource_type", "resource_id", "field"});
  if (!file) return fail(file.error());

  std::map<std::string, std::string> storeValues;  // by Key
  std::set<std::pair<std::string, std::string>> readResources;
  std::vector<edit> edits;
  std::vector<std::pair<int64_t, Translation>> queue;
  for (size_t i = 0; i < file->rows(); i++) {
    const csv::Record rec = file->row(i);
    const int64_t row = static_cast<int64_t>(i) + 2;
    std::string cells[4];
    const char* names[4] = {"locale", "resource_type", "resource_id", "field"};
    for (int c = 0; c < 4; c++) cells[c] = std::string(file->cell(rec, names[c]).value_or(""));
    for (int c = 0; c < 4; c++) {
      if (cells[c].empty())
        return fail(errorf("row %d has no %s, so it names no translation: %w", row, names[c], ErrUsage));
    }
    const std::string value(file->cell(rec, "value", true).value_or(""));
    const std::string &locale = cells[0], &type = cells[1], &id = cells[2], &field = cells[3];
    if (readResources.emplace(type, id).second) {
      auto listed = api::ListTranslations(client, ctx.cancel, type, id, "");
      if (!listed) return fail(errorf("row %d: reading %s %s: %w", row, termSafe(type), termSafe(id), listed.error()));
      for (Translation& t : *listed)
        storeValues[Key(t.Locale, t.ResourceType, t.ResourceID, t.Field)] = std::move(t.Value);
    }
    auto found = storeValues.find(Key(locale, type, id, field));
    if (found != storeValues.end() && found->second == value) continue;
    edits.push_back({row, id, "", locale + " " + field, found == storeValues.end() ? "" : found->second, value});
    queue.push_back({row, Translation{"", type, id, field, locale, value, ""}});
  }

  json::Value doc = json::Value::object();
  doc.set("changes", editList(edits));
  doc.set("dry_run", dryRun);
  if (edits.empty()) return emit(*ctx.out, asJSON, "Nothing differs from the store.\n", doc);
  std::string listing;
  for (const edit& e : edits) {
    listing += sprintf("  row %-4d %-22s %-16s %q → %q\n", e.Row, termSafe(e.ProductID), termSafe(e.Field),
                       truncate(e.From, 28), truncate(e.To, 28));
  }
  if (dryRun) {
    return emit(*ctx.out, asJSON, listing + sprintf("\n%d translation(s) would change. Nothing was sent.\n", edits.size()),
                doc);
  }
  for (const auto& [row, t] : queue) {
    if (auto st = api::UpsertTranslation(client, ctx.cancel, t); !st) return fail(errorf("row %d: %w", row, st.error()));
  }
  return emit(*ctx.out, asJSON, listing + sprintf("\nApplied %d translation(s).\n", edits.size()), doc);
}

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

std::unique_ptr<cli::Command> newTranslationsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("translations", "Export and import the translation overlay as CSV");
  cmd->aliases = {"i18n"};
  cmd->longHelp =
      "Translations are text, edited in bulk, and reviewed in diffs, so they belong in a file rather than a "
      "form.\n\nImport sends only the values that DIFFER from the store, so re-importing an unchanged export writes "
      "nothing and a translator's edit is the only thing that moves.";

  std::vector<std::string> types;
  std::string names;
  for (const auto& t : api::kTranslatableTypes) {
    types.emplace_back(t.type);
    names += (names.empty() ? "" : ", ") + std::string(t.type);
  }

  auto exp = std::make_unique<cli::Command>("export", "Write the translation overlay to CSV");
  exp->args = cli::NoArgs();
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
    return runTranslationsExport(ctx, clientExporter(*client, ctx.cancel), self.getStrings("resource-type"),
                                 self.getString("locale"), self.getString("output"), jsonFlag(self));
  };

  auto imp = std::make_unique<cli::Command>("import <file>", "Apply a translation CSV back to the store");
  imp->args = cli::ExactArgs(1);
  imp->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  imp->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runTranslationsImport(ctx, *client, args[0], self.getBool("dry-run"), jsonFlag(self));
  };

  auto loc = std::make_unique<cli::Command>("locales", "List the locales enabled on the store");
  loc->args = cli::NoArgs();
  loc->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runTranslationsLocales(ctx, *client, jsonFlag(self));
  };

  cmd->add(std::move(exp));
  cmd->add(std::move(imp));
  cmd->add(std::move(loc));
  return cmd;
}

}  // namespace tb

/*
 * Checks a translations CSV against the store and builds its export record. diffTranslations walks
 * the rows in order. The first time a row names a (resource type, resource id) pair, it reads that
 * resource's stored translations through the supplied reader and caches them in one map under Key.
 * A row whose value equals its cached value is dropped. Any other row is offered to the optional
 * ThreeWay judge and then added to the plan. translationsRecordOf keys its items with the same
 * Key, so the record and the comparison agree on identity.
 */
#include "catalogue/translations.hpp"

#include <map>
#include <set>

#include "base/format.hpp"

namespace tb {

using api::Translation;

std::string Key(std::string_view locale, std::string_view type, std::string_view id, std::string_view field) {
  std::string k;
  // The three extra bytes are the NUL separators. For example, "en", "product", "7", "title"
  // becomes "en\0product\0" "7\0title", which is 18 bytes.
  k.reserve(locale.size() + type.size() + id.size() + field.size() + 3);
  k.append(locale).append(1, '\0').append(type).append(1, '\0').append(id).append(1, '\0').append(field);
  return k;
}

std::string translationsRecordOf(const CSVFile& file, std::string_view store) {
  ExportRecordWriter w(kTranslationsKind, store);
  for (size_t i = 0; i < file.rows(); i++) {
    const csv::Record rec = file.row(i);
    auto cell = [&](std::string_view name) { return file.cell(rec, name).value_or(""); };
    w.add(Key(cell("locale"), cell("resource_type"), cell("resource_id"), cell("field")),
          {file.cell(rec, "value", true).value_or("")});
  }
  return std::move(w).finish();
}

Result<translationPlan> diffTranslations(const CSVFile& file, const translationReader& read, ThreeWay* threeWay) {
  std::map<std::string, std::string> storeValues;  // by Key
  std::set<std::pair<std::string, std::string>> readResources;
  translationPlan plan;
  for (size_t i = 0; i < file.rows(); i++) {
    const csv::Record rec = file.row(i);
    const int64_t row = static_cast<int64_t>(i) + 2;
    std::string cells[4];
    const char* names[4] = {"locale", "resource_type", "resource_id", "field"};
    for (int c = 0; c < 4; c++) cells[c] = std::string(file.cell(rec, names[c]).value_or(""));
    for (int c = 0; c < 4; c++) {
      if (cells[c].empty())
        return fail(errorf("row %d has no %s, so it names no translation: %w", row, names[c], ErrUsage));
    }
    const std::string value(file.cell(rec, "value", true).value_or(""));
    const std::string &locale = cells[0], &type = cells[1], &id = cells[2], &field = cells[3];
    // The set's emplace succeeds only the first time a pair is seen, so each resource is read at
    // most once. Rows that name it later use the cached map.
    if (readResources.emplace(type, id).second) {
      auto listed = read(type, id);
      if (!listed) return fail(errorf("row %d: reading %s %s: %w", row, termSafe(type), termSafe(id), listed.error()));
      for (Translation& t : *listed)
        storeValues[Key(t.Locale, t.ResourceType, t.ResourceID, t.Field)] = std::move(t.Value);
    }
    const std::string key = Key(locale, type, id, field);
    auto found = storeValues.find(key);
    // Only an exact match skips the row. A key the store lacks is never skipped, even when the
    // file's value is empty.
    if (found != storeValues.end() && found->second == value) continue;
    // If the judge returns false, the row is left out of both edits and queue. An absent stored
    // value is passed as nullopt, which is distinct from an empty stored value.
    if (threeWay && !threeWay->send(key, 0, row, id, locale + " " + field, value,
                                    found == storeValues.end() ? std::nullopt
                                                               : std::optional<std::string_view>(found->second)))
      continue;
    // The old value in the listing is empty when the store has no translation for this key.
    plan.edits.push_back({row, id, "", locale + " " + field, found == storeValues.end() ? "" : found->second, value});
    plan.queue.push_back({row, Translation{"", type, id, field, locale, value, ""}});
  }
  return plan;
}

}  // namespace tb

// The translation overlay as its import compares it: the identity of a translation,
// and the rows of a file checked against the store's values, read a resource at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/localisation.hpp"
#include "base/error.hpp"
#include "catalogue/csv_file.hpp"
#include "catalogue/edit.hpp"
#include "catalogue/export_record.hpp"

namespace tb {

// The identity of a translation: locale, resource type, resource id and field, joined
// by NUL bytes.
std::string Key(std::string_view locale, std::string_view type, std::string_view id, std::string_view field);

// The translations an import would write, in row order: each as an edit for the
// listing, and as the translation to send with its row.
struct translationPlan {
  std::vector<edit> edits;
  std::vector<std::pair<int64_t, api::Translation>> queue;
};

// Every stored translation of one resource (all locales).
using translationReader =
    std::function<Result<std::vector<api::Translation>>(const std::string& type, const std::string& id)>;

// Compares every row of `file` (with locale, resource_type, resource_id and field
// columns) with the store, reading each resource once when a row first names it. A
// row whose value equals the stored one is skipped. A row missing one of the four
// cells ends it: "row %d has no %s, so it names no translation: %w" (ErrUsage); a
// failed read: "row %d: reading %s %s: %w".
// With `threeWay`, a differing value is judged against the export record too (a
// translation the store no longer has counts as changed in the store).
Result<translationPlan> diffTranslations(const CSVFile& file, const translationReader& read,
                                         ThreeWay* threeWay = nullptr);

// The export record of a translations file: an item for each Key with the value as
// written (field 0).
inline constexpr std::string_view kTranslationsKind = "translations";
// The record of a file as it now stands, each cell as the import reads it.
std::string translationsRecordOf(const CSVFile& file, std::string_view store);

}  // namespace tb

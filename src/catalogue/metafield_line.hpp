// A metafield as its export writes it: the identity it is sorted by, and its line of
// JSON with the value's exact JSON kept.
#pragma once

#include <string>
#include <string_view>

#include "api/products.hpp"
#include "base/error.hpp"

namespace tb {

// Resource type, resource id, namespace and key, joined by NUL bytes.
std::string Identity(const api::Metafield& m);

// One line of the file, as written: the members in this order, `value` null when the
// store has none. Fails when the stored value is not JSON.
Result<std::string> metafieldLine(const api::Metafield& m);

// The export record of a metafields file: an item for each identity (as Identity
// joins it) with the value (field 0) as recordedValue gives it.
inline constexpr std::string_view kMetafieldsKind = "metafields";
std::string metafieldKey(std::string_view type, std::string_view id, std::string_view ns, std::string_view key);
// A value as the record keeps it and compares it: its canonical JSON, or the text
// itself when it has none. `stored` marks a store's value, whose absence the export
// writes as null.
std::string recordedValue(std::string_view value, bool stored);

}  // namespace tb

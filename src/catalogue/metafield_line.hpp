// A metafield as its export writes it: the identity it is sorted by, and its line of
// JSON with the value's exact JSON kept.
#pragma once

#include <string>

#include "api/products.hpp"
#include "base/error.hpp"

namespace tb {

// Resource type, resource id, namespace and key, joined by NUL bytes.
std::string Identity(const api::Metafield& m);

// One line of the file, as written: the members in this order, `value` null when the
// store has none. Fails when the stored value is not JSON.
Result<std::string> metafieldLine(const api::Metafield& m);

}  // namespace tb

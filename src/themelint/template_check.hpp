// Every rule `theme check` runs on one template, in the order its report lists them.
#pragma once

#include <string_view>
#include <vector>

#include "themelint/schema.hpp"
#include "themelint/themelint.hpp"

namespace tb::themelint {

// The findings for the template `name` with `markup`, sorted by line. With a resolver,
// the text rules and then, on the same line, the contract rules; without one, the
// text rules with the amount-name heuristic in place of the contract's money rule.
// Markup that is not UTF-8 adds an "invalid-utf8" error at the line of the first bad
// byte, ahead of that line's other findings.
std::vector<Finding> CheckTemplate(std::string_view name, std::string_view markup, const Resolver* resolver);

}  // namespace tb::themelint

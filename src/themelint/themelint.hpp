// The template linter: finds data-tb bindings that are legal markup but render the
// wrong thing with no error anywhere. It reads one template's source line by line
// with two patterns and does not parse the markup. The text rules need nothing but
// the source; the contract rules ask the binding contract through a `Resolver`.
//
// Bindings take three forms, each with a double-quoted value:
//   data-tb="PATH"              data-tb-attr:NAME="PATH"             data-tb-each="PATH"
// where the value is a dotted binding path, optionally followed by "| FILTER".
//
// Every function here is pure: no state between calls, safe from several threads.
// Sources are arbitrary bytes (invalid UTF-8, NULs, very long lines are fine).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "themelint/schema.hpp"

namespace tb::themelint {

enum class Severity { Error, Warning };
// "error" or "warning".
std::string_view severityText(Severity s);

// One finding. JSON keys: template, line, severity, rule, message, fix (omitted when empty).
struct Finding {
  std::string Template;  // the template name given by the caller
  int64_t Line = 0;      // 1-based line of the binding
  themelint::Severity Severity = themelint::Severity::Error;
  std::string Rule;     // "empty-binding", "unknown-path", ...
  std::string Message;  // what is wrong and what it renders as
  std::string Fix;      // what to do instead; empty when the rule has none

  friend bool operator==(const Finding&, const Finding&) = default;
};

json::Value toJSON(const Finding& f);

// The text rules, with the amount-name heuristic (an amount-like path bound without
// "| money" is a warning).
std::vector<Finding> Check(std::string_view name, std::string_view source);
// The text rules without the heuristic, for use beside CheckPaths.
std::vector<Finding> CheckSyntaxOnly(std::string_view name, std::string_view source);

// The contract rules: roots the kind does not carry, paths the contract lacks (with a
// suggestion), amounts without "| money". No findings without a resolver.
std::vector<Finding> CheckPaths(std::string_view name, std::string_view kind,
                                std::string_view source, const Resolver* resolver);
// As CheckPaths, but a path ending in "." is skipped: it is still being typed.
std::vector<Finding> CheckPathsWhileTyping(std::string_view name, std::string_view kind,
                                           std::string_view source, const Resolver* resolver);

// The heuristic: the path's last segment, lower-cased and split at "_", has no word
// of the non-amount table and at least one of the amount table. price, unit_price,
// tax_rate are amounts; compare_at_price, price_currency, total_count, prices are not.
bool isAmountPath(std::string_view path);

// The fix offered for a path the contract lacks: the kind's objects for a root, a
// near property name ("did you mean product.title?"), or the parent's properties.
// Empty when the parent names no object.
std::string suggestFor(const Resolver& resolver, std::string_view kind, std::string_view path);

// The first candidate at the smallest edit distance below 3 from `word`, if any.
std::optional<std::string> nearest(std::string_view word, const std::vector<std::string>& candidates);

// Levenshtein distance over bytes, each edit costing 1; case-sensitive.
size_t editDistance(std::string_view a, std::string_view b);

// "nothing"; "a, b, c"; past eight names the first eight and " and N more".
std::string humanList(const std::vector<std::string>& names);

}  // namespace tb::themelint

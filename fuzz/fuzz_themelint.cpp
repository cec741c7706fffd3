// The template linter over any markup: the text rules, and the contract rules against
// a fixed contract. Findings point at lines that exist, and the same markup gives the
// same findings twice.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "api/schema.hpp"
#include "base/json.hpp"
#include "themelint/schema.hpp"
#include "themelint/themelint.hpp"

namespace themelint = tb::themelint;

namespace {

// Built once per process on first call from a fixed JSON contract; every later call returns the
// same resolver.
const themelint::Resolver& contract() {
  static const std::unique_ptr<themelint::Resolver> r = [] {
    auto v = tb::json::parse(R"({
      "objects": {
        "product": {"properties": {"title": {"type": "string"}, "price": {"type": "integer", "money": true},
                                   "variants": {"object": "variant", "list": true}}},
        "variant": {"properties": {"price": {"type": "integer", "money": true}, "sku": {"type": "string"}}},
        "shop": {"properties": {"name": {"type": "string"}}}
      },
      "kinds": {"product": ["product", "shop"], "index": ["shop"]},
      "loop_vars": {"variant": "variant"},
      "filters": ["money"]})");
    auto schema = tb::api::decodeBindingSchema(*v);
    // The contract text is fixed, so a decode failure here does not depend on the fuzz input.
    if (!schema) std::abort();
    return std::make_unique<themelint::schemaAdapter>(std::move(*schema));
  }();
  return *r;
}

void checkLines(const std::vector<themelint::Finding>& found, std::string_view source) {
  const int64_t lines = static_cast<int64_t>(std::count(source.begin(), source.end(), '\n')) + 1;
  for (const themelint::Finding& f : found) {
    if (f.Line < 1 || f.Line > lines) std::abort();
    (void)tb::json::write(themelint::toJSON(f));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  auto text = themelint::Check("t", source);
  checkLines(text, source);
  // Determinism check: a second Check on the same source must return equal findings.
  if (themelint::Check("t", source) != text) std::abort();
  checkLines(themelint::CheckSyntaxOnly("t", source), source);
  // Contract rules for a product template, then the while-typing variant for an index template,
  // against the same resolver.
  checkLines(themelint::CheckPaths("product", "product", source, &contract()), source);
  checkLines(themelint::CheckPathsWhileTyping("index", "index", source, &contract()), source);
  return 0;
}

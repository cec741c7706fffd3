// The binding-contract reader: any JSON document decodes into a contract or fails
// with a message saying where; a decoded contract answers every question about paths
// taken from the input, and the linter's contract rules run against it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/schema.hpp"
#include "base/json.hpp"
#include "themelint/schema.hpp"
#include "themelint/themelint.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The contract, then after a NUL byte a template whose bindings are checked against it.
  const size_t cut = in.find('\0');
  const std::string_view doc = in.substr(0, cut);
  const std::string_view markup = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);

  auto v = tb::json::parse(doc, tb::json::ParseOptions{.keepRaw = true});
  if (!v) return 0;
  auto schema = tb::api::decodeBindingSchema(*v);
  tb::api::BindingSchema viaClient;
  if (tb::api::fromJSON(*v, viaClient) != schema.has_value()) std::abort();
  if (!schema) return 0;

  std::vector<std::string> kinds = {"", "index"};
  for (const auto& [kind, objects] : schema->Kinds) kinds.push_back(kind);
  std::vector<std::string> paths = {"", ".", "a..b"};
  for (const auto& [name, object] : schema->Objects) {
    paths.push_back(name);
    for (const auto& [prop, p] : object.Properties) {
      paths.push_back(name + "." + prop);
      if (!p.Object.empty()) paths.push_back(name + "." + prop + "." + p.Object);
    }
  }
  for (const auto& [var, object] : schema->LoopVars) paths.push_back(var + ".x");
  if (paths.size() > 200) paths.resize(200);
  if (kinds.size() > 20) kinds.resize(20);

  const tb::themelint::schemaAdapter resolver(*schema);
  for (const std::string& kind : kinds) {
    (void)resolver.RootsFor(kind);
    (void)resolver.BoundObjects(kind);
    for (const std::string& path : paths) {
      (void)resolver.Resolve(kind, path);
      (void)resolver.ObjectAt(kind, path);
      (void)resolver.RootAvailable(kind, path);
      (void)tb::themelint::suggestFor(resolver, kind, path);
    }
    (void)tb::themelint::CheckPaths("t", kind, markup, &resolver);
  }
  for (const std::string& path : paths) (void)resolver.PropertyNames(path);
  return 0;
}

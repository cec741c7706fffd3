// Type declarations from an OpenAPI document: TypeScript `export type`s or Go named
// types, one per component schema and a request and a response type per operation.
// The text is deterministic: the same document always gives the same bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.hpp"
#include "openapi/openapi.hpp"

namespace tb::gen {

// Both fail only with "nothing to generate: no schemas, and no operation matched %q"
// (the prefix) when the document has no component schemas and no operation whose path
// starts with `prefix`. TypeScript does not use the package name; Go's defaults to
// "tamborel".
Result<std::string> TypeScript(const openapi::Document& doc, std::string_view packageName, std::string_view prefix);
Result<std::string> Go(const openapi::Document& doc, std::string_view packageName, std::string_view prefix);
// The same, building the text in the storage of `buffer` (emptied first): a caller can
// lend memory that it holds and no longer needs, such as the document's text once
// parsed, where the text would otherwise grow in fresh memory.
Result<std::string> TypeScriptIn(std::string buffer, const openapi::Document& doc, std::string_view packageName,
                                 std::string_view prefix);
Result<std::string> GoIn(std::string buffer, const openapi::Document& doc, std::string_view packageName,
                         std::string_view prefix);

// A type or field name: the runs of ASCII letters and digits, each with its first
// letter upper-cased, joined; "Field" when nothing is left; "N" in front of a leading
// digit. list_products → ListProducts, 3ds_check → N3dsCheck.
std::string exported(std::string_view name);

// The shared pieces of both generators.
void writeHeader(std::string& out, const openapi::Document& doc, std::string_view marker);
std::vector<openapi::PathOperation> filtered(const openapi::Document& doc, std::string_view prefix);
std::string opDoc(std::string_view label, const openapi::PathOperation& op);
// Whether the text is empty or only white space (such a comment is left out).
bool isBlank(std::string_view s);
// Whether the operation id has an ASCII letter or digit (else the operation is skipped).
bool nameable(std::string_view operationId);

// `id` when no earlier name of its scope took it, else the first of id_2, id_3... that
// is free; the name returned is taken. The suffix holds a character that `exported`
// never writes, so it cannot take the plain name of a later declaration.
std::string claim(std::unordered_set<std::string>& taken, std::string id);

// The identifiers of one output, unique across it: each component schema's type, then
// each operation's request and response types. Schemas claim their names first, in
// the order in which the document lists them; operations follow in output order.
struct Identifiers {
  std::vector<std::string> schemas;  // by the document's Schemas (ascending by name)
  struct Op {
    std::string request, response;  // empty when the operation has no such type
  };
  std::vector<Op> ops;  // by the operations given
  std::unordered_set<std::string> taken;

  // The component schema a reference names, as an index into the document's Schemas;
  // nothing for a reference elsewhere or to a schema the document lacks. A name
  // escaped as a JSON pointer (~1 for "/", ~0 for "~") or a URI (%2F) is unescaped.
  std::optional<size_t> target(const openapi::Document& doc, std::string_view ref) const;
};
// Whether a reference points inside a component schema ("#/components/schemas/A/items"),
// where no declaration stands: the generators write such a type as admitting any value.
bool deepRef(std::string_view ref);
Identifiers identifiers(const openapi::Document& doc, const std::vector<openapi::PathOperation>& ops);

// Field names for a struct's properties (by its Properties), each `exported` and
// unique among them, the earlier property in the document keeping the plain name.
std::vector<std::string> fieldNames(const openapi::Schema& s);

// The strongly connected components of a graph given by each node's edges: a number
// by node, the same for two nodes exactly when each reaches the other. An edge between
// two nodes of one component (or from a node to itself) lies on a cycle.
std::vector<size_t> components(const std::vector<std::vector<size_t>>& edges);

// Text from the document made safe for a line comment of either language: every line
// break (\r, \n, U+2028, U+2029) becomes a space. The header writes the title and
// version with it.
std::string oneLine(std::string_view text);

}  // namespace tb::gen

// Type declarations from an OpenAPI document: TypeScript `export type`s or Go named
// types, one per component schema and a request and a response type per operation.
// The text is deterministic: the same document always gives the same bytes.
#pragma once

#include <string>
#include <string_view>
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

}  // namespace tb::gen

// The subset of an OpenAPI document that the type generators read: info, paths with
// their operations, request bodies and responses, and the component schemas. Every
// other key is ignored. Read from YAML (JSON being a subset of it).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace tb::openapi {

// A schema's `type`: one name or a list of names.
struct TypeName {
  std::vector<std::string> Names;
  // The first name that is neither empty nor "null"; empty when there is none.
  std::string_view Primary() const;
  // Whether one of the names is "null".
  bool Nullable() const;
};

struct Schema;
struct NamedSchema;

// `additionalProperties`: a boolean, or a schema (then Allowed is true).
struct AdditionalProps {
  bool Allowed = false;
  std::unique_ptr<Schema> schema;  // null when a boolean was given
};

struct Schema {
  // A schema given as a boolean (OpenAPI 3.1): true admits any value, false none. Set
  // only then, and every other field is left empty.
  std::optional<bool> Boolean;
  TypeName Type;
  std::string Format;
  std::string Description;
  std::string Ref;
  std::unique_ptr<Schema> Items;
  std::vector<NamedSchema> Properties;  // ascending by name, each name once
  std::vector<std::string> Required;
  std::vector<std::string> Enum;  // each value as text
  bool Nullable = false;
  std::vector<Schema> AllOf;
  std::vector<Schema> OneOf;
  std::optional<AdditionalProps> AdditionalProperties;

  // `nullable` is set, or the type names include "null".
  bool IsNullable() const { return Nullable || Type.Nullable(); }
  // The property names, ascending.
  std::vector<std::string> PropertyNames() const;
  std::set<std::string> RequiredSet() const { return {Required.begin(), Required.end()}; }
};

struct NamedSchema {
  std::string first;  // the name
  Schema second;
  size_t Position = 0;  // where the name stood in the document's mapping, from 0
};

// For "#/components/schemas/NAME", NAME; nothing for any other reference.
std::optional<std::string_view> RefName(std::string_view ref);

struct Content {
  std::optional<Schema> schema;
};

using ContentMap = std::vector<std::pair<std::string, Content>>;  // by media type, ascending

struct Parameter {
  std::string Name;
  std::string In;
  bool Required = false;
  std::string Description;
  std::optional<Schema> schema;
};

struct Body {
  bool Required = false;
  ContentMap content;
};

struct Response {
  std::string Description;
  ContentMap content;
};

struct Operation {
  std::string OperationID;
  std::string Summary;
  std::string Description;
  std::vector<std::string> Scopes;  // x-required-scopes
  std::vector<Parameter> Parameters;
  std::optional<Body> RequestBody;
  std::vector<std::pair<std::string, Response>> Responses;  // by status code text, ascending
};

// The methods of a path item, in the order in which operations are listed.
inline constexpr std::array<std::string_view, 7> kMethods = {"delete", "get", "head", "options", "patch", "post", "put"};

struct PathItem {
  std::array<std::optional<Operation>, kMethods.size()> ops;  // by kMethods
};

struct Info {
  std::string Title;
  std::string Version;
};

struct PathOperation {
  std::string_view Path;
  std::string Method;  // upper case
  const Operation* Op = nullptr;
};

struct Document {
  Info info;
  std::vector<std::pair<std::string, PathItem>> Paths;   // ascending by path
  std::vector<NamedSchema> Schemas;  // components.schemas, ascending by name

  // Every operation, by path and then by method (DELETE, GET, HEAD, OPTIONS, PATCH,
  // POST, PUT). The views point into the document.
  std::vector<PathOperation> Operations() const;
  std::vector<std::string> SchemaNames() const;
  const Schema* FindSchema(std::string_view name) const;
};

// The schema of the request body's application/json content, if any.
const Schema* RequestSchema(const PathOperation& op);
// Among the responses whose code starts with "2", in ascending order of the code, the
// schema of the first with application/json content.
const Schema* SuccessSchema(const PathOperation& op);

// Reads a document. Errors: "the document is not valid yaml: ..." (with what the
// reader or the shape check found), "the document defines no schemas and no paths, so
// it is not an openapi spec".
Result<Document> Parse(std::string_view text);

}  // namespace tb::openapi

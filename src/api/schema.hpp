// The binding contract that the platform publishes: which objects a template can
// reach through its data-tb paths, which properties lead on to other objects, hold
// lists or hold amounts in minor units, and which objects each kind of template
// carries. The record is fetched once per command, then only queried; the linter and
// the language server ask through the Resolver interface (themelint/schema.hpp).
//
// A template kind names what a template renders (a theme template's name). A binding
// path is segments joined by "."; the first is the root. Segments are compared byte
// for byte, case-sensitively, and never trimmed.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::api {

struct BindingProperty {
  std::string Type;    // "type": the platform's name for it; carried, not interpreted
  std::string Object;  // "object": the object this property leads to; empty for a leaf
  bool List = false;   // "list": holds a list
  bool Money = false;  // "money": holds an amount in minor units

  friend bool operator==(const BindingProperty&, const BindingProperty&) = default;
};

struct BindingObject {
  std::map<std::string, BindingProperty, std::less<>> Properties;  // "properties"
};

struct BindingSchema {
  std::map<std::string, BindingObject, std::less<>> Objects;           // "objects"
  std::map<std::string, std::vector<std::string>, std::less<>> Kinds;  // "kinds": objects, as served
  std::map<std::string, std::string, std::less<>> LoopVars;            // "loop_vars": values name objects
  std::vector<std::string> Filters;                                    // "filters": carried only

  // The property that `path` names on templates of `kind`; a bare root is found with
  // an all-empty property. Nothing when any segment is empty or missing, when a
  // segment before the last leads to no object, or when the root is not available.
  std::optional<BindingProperty> Resolve(std::string_view kind, std::string_view path) const;
  // Loop variables are available everywhere; a kind the contract does not list
  // restricts nothing; otherwise the root must be one of the kind's objects.
  bool RootAvailable(std::string_view kind, std::string_view root) const;
  // The object's property names in ascending byte order; empty for an unknown object.
  std::vector<std::string> PropertyNames(std::string_view object) const;
  // The kind's objects and every loop variable, each once, ascending.
  std::vector<std::string> RootsFor(std::string_view kind) const;
  // The kind's objects, ascending, repeats kept; empty for an unlisted kind.
  std::vector<std::string> BoundObjects(std::string_view kind) const;
  // The object that `path` denotes (a root object, or the object a property leads
  // to); nothing for an empty path or a path ending on a leaf.
  std::optional<std::string> ObjectAt(std::string_view kind, std::string_view path) const;
  // True when some value of `LoopVars` is `name`.
  bool isLoopVar(std::string_view name) const;
};

// Decodes the contract as the other API records decode (api/decode.hpp): record
// members match their names ignoring ASCII case; missing members and null leave a
// field empty; a repeated key keeps its last value; other members are ignored. A member of the wrong type is an error that says where it stands (for
// example "objects.product.properties.price.money: want a boolean").
Result<BindingSchema> decodeBindingSchema(const json::Value& v);
// The same for the Client's decoding of a response's `data`.
bool fromJSON(const json::Value& v, BindingSchema& out);

// GET /api/v1/commerce-schema through the client's pipeline. A body that is not the
// data envelope fails with "GET /api/v1/commerce-schema: could not read the response",
// a `data` that is not a contract with "...: unexpected response shape".
Result<BindingSchema> GetBindingSchema(Client& c, const CancelContext& ctx);

}  // namespace tb::api

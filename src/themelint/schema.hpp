// The binding contract that the platform publishes: which objects a template can
// reach through its data-tb paths, which properties lead on to other objects, hold
// lists or hold amounts in minor units, and which objects each kind of template
// carries. The record is decoded once and then only queried; the linter and the
// language server ask their questions through the narrow `Resolver` interface,
// implemented by `schemaAdapter`.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::themelint {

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
  std::map<std::string, BindingObject, std::less<>> Objects;                 // "objects"
  std::map<std::string, std::vector<std::string>, std::less<>> Kinds;        // "kinds"
  std::map<std::string, std::string, std::less<>> LoopVars;                  // "loop_vars"
  std::vector<std::string> Filters;                                          // "filters"

  // The property that `path` names on templates of `kind`; a bare root is found with
  // an all-empty property. Nothing when any segment is empty or missing, or the root
  // is not available on the kind.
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

// Decodes the contract from its JSON form. Missing members and nulls read as empty;
// members the record does not name are ignored; a member of the wrong type is an
// error naming where it stands (for example "objects.product.properties.price.money:
// want a boolean").
Result<BindingSchema> decodeBindingSchema(const json::Value& v);

// Whether `path` resolves on `kind`, and whether it is an amount.
struct Resolution {
  bool money = false;
  bool found = false;
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// The questions that the linter and the language server ask of the contract. Callers
// hold it as an optional value: when there is no contract there is no Resolver, never
// one over an empty contract. Implementations are read-only and safe to share
// between threads.
class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual std::vector<std::string> BoundObjects(std::string_view kind) const = 0;
  virtual std::optional<std::string> ObjectAt(std::string_view kind, std::string_view path) const = 0;
  virtual std::vector<std::string> PropertyNames(std::string_view object) const = 0;
  virtual Resolution Resolve(std::string_view kind, std::string_view path) const = 0;
  virtual bool RootAvailable(std::string_view kind, std::string_view root) const = 0;
  virtual std::vector<std::string> RootsFor(std::string_view kind) const = 0;
};

// The language server's name for the same interface.
using Schema = Resolver;

// The Resolver over one contract, which it owns (a private copy).
class schemaAdapter final : public Resolver {
 public:
  explicit schemaAdapter(BindingSchema schema) : schema_(std::move(schema)) {}

  std::vector<std::string> BoundObjects(std::string_view kind) const override {
    return schema_.BoundObjects(kind);
  }
  std::optional<std::string> ObjectAt(std::string_view kind, std::string_view path) const override {
    return schema_.ObjectAt(kind, path);
  }
  std::vector<std::string> PropertyNames(std::string_view object) const override {
    return schema_.PropertyNames(object);
  }
  // Narrows the property to its money flag: a bare root answers {false, true}.
  Resolution Resolve(std::string_view kind, std::string_view path) const override {
    auto p = schema_.Resolve(kind, path);
    return p ? Resolution{p->Money, true} : Resolution{};
  }
  bool RootAvailable(std::string_view kind, std::string_view root) const override {
    return schema_.RootAvailable(kind, root);
  }
  std::vector<std::string> RootsFor(std::string_view kind) const override {
    return schema_.RootsFor(kind);
  }

  const BindingSchema& schema() const { return schema_; }

 private:
  BindingSchema schema_;
};

}  // namespace tb::themelint

// The questions that the linter and the language server ask of the binding contract
// (api/schema.hpp), behind one narrow interface: `Resolver` on the linter's side,
// `Schema` on the language server's, implemented by `schemaAdapter`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/schema.hpp"

namespace tb::themelint {

using api::BindingObject;
using api::BindingProperty;
using api::BindingSchema;

// Whether a path resolves on a kind, and whether it is an amount.
struct Resolution {
  bool money = false;
  bool found = false;
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// Callers hold it as an optional value (a pointer that may be null): when there is no
// contract there is no Resolver, never one over an empty contract. Implementations are
// read-only and safe to share between threads.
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

// The Resolver over one contract, of which it keeps its own copy. Every method asks
// the contract's operation of the same name.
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

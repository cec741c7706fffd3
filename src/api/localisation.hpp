// The store's translation overlay and its locales. A translation is the text of one
// field of one resource in one locale; the resources that can carry translations are
// listed by type in a fixed table.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::api {

struct Translation {
  std::string ID;
  std::string ResourceType;
  std::string ResourceID;
  std::string Field;
  std::string Locale;
  std::string Value;
  std::string Origin;
};

struct Locale {
  std::string Code;
  std::string Name;
  bool IsDefault = false;
};

// The translatable resource types and the collection that lists each, in this order.
struct TranslatableType {
  std::string_view type;
  std::string_view path;
};
inline constexpr std::array<TranslatableType, 4> kTranslatableTypes{{
    {"product", "/api/v1/products"},
    {"collection", "/api/v1/collections"},
    {"category", "/api/v1/categories"},
    {"page", "/api/v1/pages"},
}};

// The ids of every resource of a translatable type, in the order listed, empty ones
// dropped. Another type fails with "%q is not a translatable resource type; use one of
// [product collection category page]" before anything is sent.
Result<std::vector<std::string>> ListResourceIDs(Client& c, const CancelContext& ctx, std::string_view type);
// The translations of one resource; `locale` may be empty for every locale.
Result<std::vector<Translation>> ListTranslations(Client& c, const CancelContext& ctx, std::string_view type,
                                                  std::string_view id, std::string_view locale);
Status UpsertTranslation(Client& c, const CancelContext& ctx, const Translation& t);
Result<std::vector<Locale>> ListLocales(Client& c, const CancelContext& ctx);

bool fromJSON(const json::Value& v, Translation& out);
bool fromJSON(const json::Value& v, Locale& out);
json::Value toJSON(const Translation& t);
json::Value toJSON(const Locale& l);

}  // namespace tb::api

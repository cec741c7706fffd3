// The store's catalogue as the emulator keeps it: products with their variants, storefront
// redirects, the translation overlay with its locales and translatable resources
// (collections, categories, pages), and metafields with their definitions; their
// indexes, their records as the API shows them, and their seed section. The routes
// that serve them are in catalogue.hpp.
//
// Seed section "catalogue" (every list optional, unknown keys refused):
//   {"products": [{"id", "handle", "title", "subtitle", "description", "status",
//                  "variants": [{"id", "title", "sku", "price_minor", "currency_code",
//                                "manage_inventory", "allow_backorder", "requires_shipping"}]}],
//    "redirects": [{"id", "from_path", "to_path", "status_code", "source"}],
//    "locales": [{"code", "name", "is_default"}],
//    "collections" | "categories" | "pages": [{"id", "title"}],
//    "translations": [{"id", "resource_type", "resource_id", "field", "locale", "value", "origin"}],
//    "metafield_definitions": [{"id", "resource_type", "namespace", "key", "type", "label",
//                               "description", "validation"}],
//    "metafields": [{"id", "resource_type", "resource_id", "namespace", "key",
//                    "definition_id", "value"}]}
// Missing ids are given in order ("prod_0001", "var_0001", "rdr_0001", ...).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace emu {

class Fields;

struct CatVariant {
  std::string id, title;
  std::optional<std::string> sku;
  int64_t priceMinor = 0;
  std::string currencyCode;
  std::optional<bool> manageInventory, allowBackorder, requiresShipping;
};

struct CatProduct {
  std::string id, handle, title;
  std::optional<std::string> subtitle, description;
  std::string status = "draft";
  std::vector<CatVariant> variants;
};

struct CatRedirect {
  std::string id, fromPath, toPath;
  int64_t statusCode = 301;
  std::string source;
};

struct CatLocale {
  std::string code, name;
  bool isDefault = false;
};

struct CatResource {
  std::string id, title;
};

struct CatTranslation {
  std::string id, resourceType, resourceId, field, locale, value, origin;
};

struct CatDefinition {
  std::string id, resourceType, ns, key, type, label, description;
  tb::json::Value validation;
};

struct CatMetafield {
  std::string id, resourceType, resourceId, ns, key, definitionId;
  tb::json::Value value;  // null when there is none
};

struct Catalogue {
  std::vector<CatProduct> products;
  std::vector<CatRedirect> redirects;
  std::vector<CatLocale> locales;
  std::vector<CatResource> collections, categories, pages;
  std::vector<CatTranslation> translations;
  std::vector<CatDefinition> definitions;
  std::vector<CatMetafield> metafields;
  std::string currencyCode = "EUR";  // of new variants without one
  uint64_t serial = 0;               // for new ids

  // Indexes, rebuilt by reindex() after loading and kept by the add functions.
  std::unordered_map<std::string, size_t> productById, variantOwner, metafieldByIdentity, translationByKey;
  std::unordered_map<std::string, std::vector<size_t>> translationsByResource;

  bool empty() const;
  void reindex();

  // A new id: the prefix and the next serial number ("prod_0001"), skipping those taken.
  std::string newId(std::string_view prefix, const std::function<bool(const std::string&)>& taken);

  CatProduct* product(const std::string& id);
  CatProduct& addProduct(CatProduct p);
  CatVariant& addVariant(CatProduct& p, CatVariant v);
  // The translation of a resource's field into a locale, or null.
  CatTranslation* translation(std::string_view locale, std::string_view type, std::string_view id,
                              std::string_view field);
  // The positions of a resource's translations, or null when it has none.
  const std::vector<size_t>* translationsOf(std::string_view type, std::string_view id) const;
  CatTranslation& addTranslation(CatTranslation t);
  // The metafield of a resource with that namespace and key, or null.
  CatMetafield* metafield(std::string_view type, std::string_view id, std::string_view ns, std::string_view key);
  CatMetafield& addMetafield(CatMetafield m);
};

tb::Status loadCatalogue(const tb::json::Value& v, Catalogue& out);
tb::json::Value saveCatalogue(const Catalogue& c);

// The records as the API and the seed show them.
tb::json::Value productJson(const CatProduct& p);
tb::json::Value variantJson(const CatVariant& v);
tb::json::Value redirectJson(const CatRedirect& r);
tb::json::Value localeJson(const CatLocale& l);
tb::json::Value resourceJson(const CatResource& r);
tb::json::Value translationJson(const CatTranslation& t);
tb::json::Value definitionJson(const CatDefinition& d);
tb::json::Value metafieldJson(const CatMetafield& m);

// The members of a product or variant, from the seed or a request body. readProduct
// takes "handle", "title", "subtitle", "description" and "status" (the caller checks
// which keys the object may have); readVariant checks them itself, "id" among them
// only when `withId`.
tb::Status readProduct(const Fields& f, CatProduct& p);
tb::Status readVariant(const Fields& f, CatVariant& v, bool withId);

}  // namespace emu

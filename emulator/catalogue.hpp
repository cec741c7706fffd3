// The store's catalogue in the emulator: products with their variants, storefront
// redirects, the translation overlay with its locales and translatable resources
// (collections, categories, pages), and metafields with their definitions. Lists are
// cursor-paged like every list of the API; each page costs its own length, whatever
// the size of the store.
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
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "exchange.hpp"

namespace emu {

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

  // Indexes, rebuilt by reindex() after loading.
  std::unordered_map<std::string, size_t> productById, variantOwner, metafieldByIdentity, translationByKey;
  std::unordered_map<std::string, std::vector<size_t>> translationsByResource;

  bool empty() const;
  void reindex();
};

tb::Status loadCatalogue(const tb::json::Value& v, Catalogue& out);
tb::json::Value saveCatalogue(const Catalogue& c);

// The handlers of the catalogue's routes: the decoded path segments that the route's
// "*" matched, and the request's JSON object (empty when it sent none).
using CatalogueHandler = Response (*)(Catalogue&, const Request&, const std::vector<std::string>&,
                                      const tb::json::Value&);
// One page of a list of `total` items chosen by the `limit` and `after` query keys,
// each built by `item(i)` only when it is on the page.
Response pageOf(const Request& req, size_t total, const std::function<tb::json::Value(size_t)>& item);

Response listProducts(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response getProduct(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response createProduct(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response updateProduct(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response createVariant(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response updateVariant(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response listCollections(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response listCategories(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response listPages(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response listRedirects(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response createRedirect(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response updateRedirect(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response deleteRedirect(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response listLocales(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response listTranslations(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response upsertTranslation(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response listMetafields(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response upsertMetafield(Catalogue&, const Request&, const std::vector<std::string>&, const tb::json::Value&);
Response listMetafieldDefinitions(Catalogue&, const Request&, const std::vector<std::string>&,
                                  const tb::json::Value&);

}  // namespace emu

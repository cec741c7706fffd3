// The routes of the store's catalogue (kept in catalogue_store.hpp): products and
// their variants, redirects, translations with their locales and translatable
// resources, and metafields with their definitions. Lists are cursor-paged like every
// list of the API; each page costs its own length, whatever the size of the store.
// Request bodies that do not fit are 422 "validation_failed", the message naming the
// member ("price_minor must be a whole number").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "catalogue_store.hpp"
#include "exchange.hpp"

namespace emu {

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

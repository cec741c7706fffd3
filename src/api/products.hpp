// The catalogue as the API exchanges it: products with their variants, storefront
// redirects, and metafields with their definitions. Every list is read whole, page
// by page.
#pragma once

#include <cstdint>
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

struct Variant {
  std::string ID;
  std::string Title;
  std::optional<std::string> SKU;
  int64_t PriceMinor = 0;  // minor units of the currency: 1999 is 19.99
  std::string CurrencyCode;
  std::optional<bool> ManageInventory;
  std::optional<bool> AllowBackorder;
  std::optional<bool> RequiresShipping;
};

struct Product {
  std::string ID;
  std::string Handle;
  std::string Title;
  std::optional<std::string> Subtitle;
  std::optional<std::string> Description;
  std::string Status;
  std::vector<Variant> Variants;
};

struct Redirect {
  std::string ID;
  std::string FromPath;
  std::string ToPath;
  int64_t StatusCode = 0;  // 0: not given
  std::string Source;
};

struct Metafield {
  std::string ID;
  std::string ResourceType;
  std::string ResourceID;
  std::string Namespace;
  std::string Key;
  std::string DefinitionID;
  std::string Value;  // the exact JSON text; empty when absent
};

struct MetafieldDefinition {
  std::string ID;
  std::string ResourceType;
  std::string Namespace;
  std::string Key;
  std::string Type;
  std::string Label;
  std::string Description;
  std::string Validation;  // raw JSON; empty when absent
};

// The fields of one write, by API field name; the body lists them in ascending order.
using Changes = std::map<std::string, json::Value, std::less<>>;

// A limit from 1 to 99 is sent as it is; any other asks for 100 a page.
Result<std::vector<Product>> ListProducts(Client& c, const CancelContext& ctx, int limit);
// The same requests and failures as ListProducts, each page's products handed to `each`
// as it arrives (it may move from them), so the whole list is never held as records.
Status EachProductPage(Client& c, const CancelContext& ctx, int limit,
                       const std::function<void(std::vector<Product>&)>& each);
// Nothing is sent when `changes` is empty.
Status UpdateProduct(Client& c, const CancelContext& ctx, std::string_view productID, const Changes& changes);
Status UpdateVariant(Client& c, const CancelContext& ctx, std::string_view productID, std::string_view variantID,
                     const Changes& changes);

Result<std::vector<Redirect>> ListRedirects(Client& c, const CancelContext& ctx);
Status CreateRedirect(Client& c, const CancelContext& ctx, const Redirect& r);
Status UpdateRedirect(Client& c, const CancelContext& ctx, std::string_view id, const Redirect& r);

// Either filter may be empty.
Result<std::vector<Metafield>> ListMetafields(Client& c, const CancelContext& ctx, std::string_view resourceType,
                                              std::string_view resourceID);
// ListMetafields a page at a time, as EachProductPage.
Status EachMetafieldPage(Client& c, const CancelContext& ctx, std::string_view resourceType,
                         std::string_view resourceID, const std::function<void(std::vector<Metafield>&)>& each);
Status UpsertMetafield(Client& c, const CancelContext& ctx, const Metafield& m);
Result<std::vector<MetafieldDefinition>> ListMetafieldDefinitions(Client& c, const CancelContext& ctx);

// An identifier as one path segment: "", "." and ".." would name another resource and
// are refused before anything is sent.
Result<std::string> idSegment(std::string_view what, std::string_view id);

bool fromJSON(const json::Value& v, Variant& out);
bool fromJSON(const json::Value& v, Product& out);
bool fromJSON(const json::Value& v, Redirect& out);
bool fromJSON(const json::Value& v, Metafield& out);
bool fromJSON(const json::Value& v, MetafieldDefinition& out);
// The records as the API sends them (members left out when empty or absent).
json::Value toJSON(const Variant& v);
json::Value toJSON(const Product& p);
json::Value toJSON(const Redirect& r);
json::Value toJSON(const Metafield& m);
json::Value toJSON(const MetafieldDefinition& d);

}  // namespace tb::api

// What the store has been doing: the audit log of writes, orders, and the SEO overrides
// set on its resources. Read-only records and one list operation each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace tb::api {

// One entry of the audit log.
struct Event {
  std::string ID;
  std::string ActorType;
  std::string Action;  // dotted, such as promotion.created
  std::optional<std::string> ResourceType;
  std::optional<std::string> ResourceID;
  Time CreatedAt;
};
bool fromJSON(const json::Value& v, Event& out);

// "product p_1", "product" without an id, "" without a type.
std::string Describe(const Event& e);

struct EventFilter {
  std::string Action;
  std::string ActorType;
  std::string ResourceID;
  int64_t Limit = 0;
};
// "?action=...&actor_type=...&limit=..." (keys in byte order, only those set), or "".
std::string queryOf(const EventFilter& f);

// GET /api/v1/events with the filter's query, in the API's order.
Result<std::vector<Event>> ListEvents(Client& c, const CancelContext& ctx, const EventFilter& f);

struct OrderLine {
  std::string ID;
  std::string ProductTitle;
  std::string VariantTitle;
  int64_t Quantity = 0;
  int64_t UnitPriceMinor = 0;
};
bool fromJSON(const json::Value& v, OrderLine& out);

struct Order {
  std::string ID;
  int64_t DisplayID = 0;
  std::string Status;
  std::string Email;
  std::string CurrencyCode;
  int64_t TotalMinor = 0;
  int64_t AmountDueMinor = 0;
  Time CreatedAt;
  Time UpdatedAt;
  std::vector<OrderLine> LineItems;
};
bool fromJSON(const json::Value& v, Order& out);

struct OrderFilter {
  std::string Status;
  std::string CustomerID;
  int64_t Limit = 0;
};
std::string queryOf(const OrderFilter& f);

// GET /api/v1/orders with the filter's query, in the API's order.
Result<std::vector<Order>> ListOrders(Client& c, const CancelContext& ctx, const OrderFilter& f);

// An amount in minor units with two decimals and the currency: "123.45 EUR", "-2.50 EUR".
std::string Money(int64_t minor, std::string_view currency);

// One SEO override; absent fields are left out of its JSON.
struct SEORecord {
  std::string ResourceType;
  std::string ResourceID;
  std::optional<std::string> Title;
  std::optional<std::string> Description;
  std::optional<std::string> CanonicalURL;
  bool NoIndex = false;
};
bool fromJSON(const json::Value& v, SEORecord& out);
json::Value toJSON(const SEORecord& r);

// Every override: GET /api/v1/seo?limit=100 and each further cursor page.
Result<std::vector<SEORecord>> ListSEO(Client& c, const CancelContext& ctx);

}  // namespace tb::api

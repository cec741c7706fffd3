/*
 * Decodes audit events, orders and SEO overrides from API JSON, and builds the query strings used
 * to list them. Each queryOf collects only the filter fields that are set and passes them to
 * query, which form-encodes them. ListEvents and ListOrders send one GET through Client::do_,
 * while ListSEO pages through Client::listAll. Money formats minor-unit amounts.
 */
#include "api/activity.hpp"

#include <utility>

#include "base/format.hpp"
#include "base/url.hpp"

namespace tb::api {
namespace {

// "?k=v&..." of the pairs given, or "" when there are none.
std::string query(std::vector<std::pair<std::string, std::string>> kv) {
  // Without pairs the path stays bare, with no trailing "?".
  if (kv.empty()) return {};
  return "?" + formEncode(kv);
}

}  // namespace

bool fromJSON(const json::Value& v, Event& out) {
  // The && chain stops at the first member that fails to read, so `out` may be left partly filled
  // when false is returned.
  return readMember(v, "id", out.ID) && readMember(v, "actor_type", out.ActorType) &&
         readMember(v, "action", out.Action) && readMember(v, "resource_type", out.ResourceType) &&
         readMember(v, "resource_id", out.ResourceID) && readTimeMember(v, "created_at", out.CreatedAt);
}

std::string Describe(const Event& e) {
  // A type with no id gives just the type, and no type gives "" even when an id is set.
  if (!e.ResourceType || e.ResourceType->empty()) return {};
  if (!e.ResourceID || e.ResourceID->empty()) return *e.ResourceType;
  return *e.ResourceType + " " + *e.ResourceID;
}

std::string queryOf(const EventFilter& f) {
  std::vector<std::pair<std::string, std::string>> kv;
  // Empty strings and a Limit of zero or less are left out. A filter with only Action "x" and
  // Limit 5 gives the pairs action=x and limit=5.
  if (!f.Action.empty()) kv.emplace_back("action", f.Action);
  if (!f.ActorType.empty()) kv.emplace_back("actor_type", f.ActorType);
  if (!f.ResourceID.empty()) kv.emplace_back("resource_id", f.ResourceID);
  if (f.Limit > 0) kv.emplace_back("limit", std::to_string(f.Limit));
  return query(std::move(kv));
}

Result<std::vector<Event>> ListEvents(Client& c, const CancelContext& ctx, const EventFilter& f) {
  return c.do_<std::vector<Event>>(ctx, "GET", "/api/v1/events" + queryOf(f));
}

bool fromJSON(const json::Value& v, OrderLine& out) {
  return readMember(v, "id", out.ID) && readMember(v, "product_title", out.ProductTitle) &&
         readMember(v, "variant_title", out.VariantTitle) && readMember(v, "quantity", out.Quantity) &&
         readMember(v, "unit_price_minor", out.UnitPriceMinor);
}

bool fromJSON(const json::Value& v, Order& out) {
  return readMember(v, "id", out.ID) && readMember(v, "display_id", out.DisplayID) &&
         readMember(v, "status", out.Status) && readMember(v, "email", out.Email) &&
         readMember(v, "currency_code", out.CurrencyCode) && readMember(v, "total_minor", out.TotalMinor) &&
         readMember(v, "amount_due_minor", out.AmountDueMinor) && readTimeMember(v, "created_at", out.CreatedAt) &&
         readTimeMember(v, "updated_at", out.UpdatedAt) && readMember(v, "line_items", out.LineItems);
}

std::string queryOf(const OrderFilter& f) {
  std::vector<std::pair<std::string, std::string>> kv;
  if (!f.Status.empty()) kv.emplace_back("status", f.Status);
  if (!f.CustomerID.empty()) kv.emplace_back("customer_id", f.CustomerID);
  if (f.Limit > 0) kv.emplace_back("limit", std::to_string(f.Limit));
  return query(std::move(kv));
}

Result<std::vector<Order>> ListOrders(Client& c, const CancelContext& ctx, const OrderFilter& f) {
  return c.do_<std::vector<Order>>(ctx, "GET", "/api/v1/orders" + queryOf(f));
}

std::string Money(int64_t minor, std::string_view currency) {
  // The magnitude as unsigned, so that the most negative amount has one too.
  const uint64_t abs = minor < 0 ? uint64_t(0) - static_cast<uint64_t>(minor) : static_cast<uint64_t>(minor);
  const uint64_t cents = abs % 100;
  // A single-digit cents value is padded with a zero: -250 gives "-2.50 EUR" and 5 gives "0.05
  // EUR".
  return tb::sprintf("%s%d.%s%d %s", minor < 0 ? "-" : "", abs / 100, cents < 10 ? "0" : "", cents, currency);
}

bool fromJSON(const json::Value& v, SEORecord& out) {
  return readMember(v, "resource_type", out.ResourceType) && readMember(v, "resource_id", out.ResourceID) &&
         readMember(v, "title", out.Title) && readMember(v, "description", out.Description) &&
         readMember(v, "canonical_url", out.CanonicalURL) && readMember(v, "no_index", out.NoIndex);
}

// The two resource fields are always written. The optional fields are written only when set, and
// no_index only when true.
json::Value toJSON(const SEORecord& r) {
  json::Value v = json::Value::object();
  v.set("resource_type", r.ResourceType);
  v.set("resource_id", r.ResourceID);
  if (r.Title) v.set("title", *r.Title);
  if (r.Description) v.set("description", *r.Description);
  if (r.CanonicalURL) v.set("canonical_url", *r.CanonicalURL);
  if (r.NoIndex) v.set("no_index", true);
  return v;
}

Result<std::vector<SEORecord>> ListSEO(Client& c, const CancelContext& ctx) {
  // listAll follows the cursor pages from this first request and returns all of their records.
  return c.listAll<SEORecord>(ctx, "/api/v1/seo?limit=100");
}

}  // namespace tb::api

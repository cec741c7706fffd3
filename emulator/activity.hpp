// The store's activity as the emulator keeps it: the audit log, orders, SEO overrides
// and the media library with its storage allowance; their seed sections, their API
// endpoints and their control calls. Not thread-safe: the caller holds the lock.
//
// Seed sections (each optional):
//   "events":  [{"id", "actor_type", "action", "resource_type", "resource_id", "created_at"}]
//   "orders":  [{"id", "display_id", "status", "email", "customer_id", "currency_code",
//                "total_minor", "amount_due_minor", "created_at", "updated_at",
//                "line_items": [{"id", "product_title", "variant_title", "quantity",
//                                "unit_price_minor"}]}]
//   "seo":     [{"resource_type", "resource_id", "title", "description", "canonical_url",
//                "no_index"}]
//   "media":   {"allowance_bytes": N or null, "files": [{"id", "filename", "content_type",
//                "content_base64", "created_at"}]}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"
#include "exchange.hpp"

namespace emu {

class Clock;
struct State;

struct AuditEvent {
  std::string id;
  std::string actorType;
  std::string action;
  std::optional<std::string> resourceType;
  std::optional<std::string> resourceId;
  tb::Time createdAt;
};

struct OrderLineItem {
  std::string id;
  std::string productTitle;
  std::string variantTitle;
  int64_t quantity = 1;
  int64_t unitPriceMinor = 0;
};

struct StoreOrder {
  std::string id;
  int64_t displayId = 0;
  std::string status = "pending";
  std::string email;
  std::string customerId;
  std::string currencyCode = "EUR";
  int64_t totalMinor = 0;
  int64_t amountDueMinor = 0;
  tb::Time createdAt;
  tb::Time updatedAt;
  std::vector<OrderLineItem> lineItems;
};

struct SeoOverride {
  std::string resourceType;
  std::string resourceId;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> canonicalUrl;
  bool noIndex = false;
};

struct StoredMedia {
  std::string id;
  std::string filename;
  std::string contentType;
  std::string bytes;
  tb::Time createdAt;
};

struct Activity {
  std::vector<AuditEvent> events;  // in the order they happened
  std::vector<StoreOrder> orders;  // in the order they were placed
  std::vector<SeoOverride> seo;    // in the order they were set
  std::vector<StoredMedia> media;
  std::optional<int64_t> allowanceBytes;  // nothing: no limit
  int64_t usedBytes() const;
};

// The largest file the media endpoint takes: 1020 KiB.
inline constexpr int64_t kMediaCeiling = 1044480;

// Reads the sections above from `seed` into `out`; times left out are given by `clock`.
tb::Status loadActivity(const tb::json::Value& seed, Activity& out, Clock& clock);
// Writes the sections into `seed`.
void saveActivity(const Activity& a, tb::json::Value& seed);

// The endpoints.
Response listEvents(State& st, const Request& req);
Response listOrders(State& st, const Request& req);
Response listSeo(State& st, const Request& req);
Response uploadMedia(State& st, const Request& req);

// The control calls under /_emulator/ that belong to the store's activity, or nothing
// for any other path.
std::optional<Response> activityControl(State& st, const Request& req);

// Hex SHA-256 of `bytes`.
std::string sha256Hex(std::string_view bytes);

}  // namespace emu

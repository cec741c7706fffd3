// The emulated store held in memory, and the seed document it is loaded from and
// saved to. One State is one store; every API key in it acts on that store.
//
// Seed document (every section optional; unknown keys are refused so that a typo
// in a fixture shows up at once):
//   {
//     "store": {"id", "name", "domain", "domain_verified", "currency_code",
//               "default_locale", "timezone"},
//     "keys": [{"token": "demo-key", "name": "...", "scopes": ["read_storefront", ...],
//               "revoked": false}],             // no "scopes": every scope
//     "templates": [{"name", "draft_markup", "published_markup", "published", "chrome",
//                    "updated_at"}],            // markup: a string, or a list of lines
//     "online_store": {"schema_version", "updated_at", "draft", "published",
//                      "revisions": [{"id", "created_at", "schema_version", "config"}]},
//     "commerce_schema": {"objects", "kinds", "loop_vars", "filters"},
//     "webhook_endpoints": [{"id", "url", "subscribed_events": [...], "is_active",
//                            "auto_disabled_at", "created_at", "secret": "whsec_..."}],
//     "webhook_deliveries": [{"id", "endpoint_id", "event_type", "status", "attempts",
//                             "last_status_code", "last_error", "created_at", "payload"}]
//     "catalogue": {...}                         // see catalogue_store.hpp
//   }
// A list of lines stands for the lines each followed by "\n". A published template
// without "published_markup" publishes its draft. Times are RFC 3339; a missing one
// is the load time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"
#include "activity.hpp"
#include "catalogue_store.hpp"

namespace emu {

struct Shop {
  std::string id;
  std::string name;
  std::string domain;
  bool domainVerified = true;
  std::string currencyCode;
  std::string defaultLocale;
  std::string timezone;
};

struct ApiKey {
  std::string token;
  std::string name;
  std::optional<std::vector<std::string>> scopes;  // nothing: every scope
  bool revoked = false;

  bool allows(const std::string& scope) const;
};

struct Template {
  std::string name;
  std::string draftMarkup;
  std::string publishedMarkup;
  bool published = false;
  bool chrome = false;
  tb::Time updatedAt;
};

struct Revision {
  std::string id;
  tb::Time createdAt;
  int64_t schemaVersion = 1;
  tb::json::Value config;
};

struct OnlineStore {
  tb::json::Value draft = tb::json::Value::object();
  tb::json::Value published;  // null until first published
  int64_t schemaVersion = 1;
  tb::Time updatedAt;
  std::vector<Revision> revisions;  // oldest first
};

// An account made through the sign-up endpoints (setup.cpp). The emulator holds one
// store, so onboarding attaches the account to it.
struct Account {
  std::string id;
  std::string email;
  std::string password;
  std::string firstName;
  std::string lastName;
  std::string storeId;  // empty until onboarding
  std::string storeName;
};

// What the platform's other faces answer, set through /_emulator/platform (setup.cpp).
struct PlatformSettings {
  std::string healthStatus = "ok";  // the `status` of /health
  int healthCode = 200;             // its HTTP status
  std::string revision = "emulator";
  int64_t clockOffsetSeconds = 0;   // added to the Date of /health
  std::string dateForm = "imf";     // imf, rfc850, asctime, or none (no Date header)
  std::string latestVersion = "0.3.0";  // /downloads/latest/VERSION
  int downloadsCode = 200;
};

// Hands out update times: never earlier than the wall clock, always later than
// every time handed out or loaded before, and always with a fractional second,
// so that two writes never share a version.
class Clock {
 public:
  tb::Time tick();
  void observe(const tb::Time& t);

 private:
  tb::Time last_;
};

struct WebhookEndpoint {
  std::string id;
  std::string url;
  std::vector<std::string> topics;
  bool active = true;
  std::optional<tb::Time> autoDisabledAt;
  tb::Time createdAt;
  std::string secret;  // "whsec_" and the Base64 key
};

struct WebhookDelivery {
  std::string id;
  std::string endpointId;
  std::string eventType;
  std::string status = "pending";  // pending, succeeded, failed
  int64_t attempts = 0;
  std::optional<int64_t> lastStatusCode;
  std::optional<std::string> lastError;
  tb::Time createdAt;
  std::string payload;  // the JSON text sent as the body
};

struct State {
  Shop shop;
  std::vector<ApiKey> keys;
  std::map<std::string, Template> templates;  // by name, in byte order
  OnlineStore onlineStore;
  tb::json::Value commerceSchema;
  std::vector<tb::json::Value> pages;      // API records, in creation order (content.cpp)
  std::vector<tb::json::Value> blogPosts;  // likewise
  Clock clock;
  Activity activity;  // audit log, orders, SEO overrides, media (activity.hpp)
  std::vector<WebhookEndpoint> webhookEndpoints;
  std::vector<WebhookDelivery> webhookDeliveries;  // oldest first
  uint64_t webhookSeq = 0;                          // numbers new delivery ids
  Catalogue catalogue;  // products, redirects, translations, metafields (catalogue_store.hpp)
  std::vector<Account> accounts;
  std::map<std::string, std::string> sessions;  // access token -> account e-mail
  PlatformSettings platform;

  const ApiKey* findKey(const std::string& token) const;
};

// The store an emulator starts with when it is given no seed: no templates, an
// empty builder document, and the one key "emulator-key" with every scope.
tb::json::Value defaultSeed();

// Builds a State from a seed document; the error names the offending member.
tb::Result<State> loadSeed(const tb::json::Value& seed);
// The State as a seed document that loadSeed reads back to the same State.
tb::json::Value saveSeed(const State& state);

// The API's view of each record.
tb::json::Value templateJson(const Template& t);
tb::json::Value onlineStoreJson(const OnlineStore& s);
tb::json::Value revisionJson(const Revision& r, bool withConfig);
tb::json::Value shopJson(const Shop& s);
// An update time as the API writes it: RFC 3339 with the fraction it needs, in the
// offset the time was given with (new times are UTC).
std::string timeText(const tb::Time& t);

}  // namespace emu

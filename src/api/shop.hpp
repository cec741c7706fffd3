// The store the key belongs to, as GET /api/v1/shop describes it.
#pragma once

#include <string>

#include "api/client.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::api {

struct Shop {
  std::string ID;
  std::string Name;
  std::string Domain;  // the storefront's domain
  bool DomainVerified = false;
  std::string CurrencyCode;
  std::string DefaultLocale;  // may be empty
  std::string Timezone;
};

bool fromJSON(const json::Value& v, Shop& out);

// GET /api/v1/shop.
Result<Shop> GetShop(Client& c, const CancelContext& ctx);

}  // namespace tb::api

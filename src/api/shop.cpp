#include "api/shop.hpp"

namespace tb::api {

bool fromJSON(const json::Value& v, Shop& out) {
  if (!v.isObject()) return false;
  return readMember(v, "id", out.ID) && readMember(v, "name", out.Name) && readMember(v, "domain", out.Domain) &&
         readMember(v, "domain_verified", out.DomainVerified) && readMember(v, "currency_code", out.CurrencyCode) &&
         readMember(v, "default_locale", out.DefaultLocale) && readMember(v, "timezone", out.Timezone);
}

Result<Shop> GetShop(Client& c, const CancelContext& ctx) { return c.do_<Shop>(ctx, "GET", "/api/v1/shop"); }

}  // namespace tb::api

#include "api/signup.hpp"

#include "api/client.hpp"
#include "base/format.hpp"
#include "base/json.hpp"

namespace tb::api {
namespace {

std::string memberText(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isString() ? v->text() : std::string();
}

// The text at `key`, or else at data.`key`.
std::string topOrData(const json::Value& doc, std::string_view key) {
  std::string v = memberText(doc, key);
  if (v.empty()) {
    if (const json::Value* data = doc.find("data"); data != nullptr && data->isObject()) v = memberText(*data, key);
  }
  return v;
}

}  // namespace

void readLogin(std::string_view body, LoginSession& into) {
  auto doc = json::parse(body);
  if (!doc || !doc->isObject()) return;
  if (std::string t = topOrData(*doc, "access_token"); !t.empty()) into.accessToken = std::move(t);
  if (std::string s = topOrData(*doc, "active_store_id"); !s.empty()) into.storeID = std::move(s);
}

Result<SignupResult> Signup(const CancelContext& ctx, http::Transport& transport,
                            const std::function<bool(std::span<uint8_t>)>& random, const std::string& base,
                            const SignupRequest& in) {
  auto post = [&](const std::string& token, std::string_view path, const json::Value& body) {
    Client c(base, token, transport);
    if (random) c.random = random;
    const std::string text = json::write(body);
    return c.Raw(ctx, "POST", path, text);
  };
  // Keys in ascending order.
  json::Value credentials = json::Value::object();
  credentials.set("email", in.email);
  credentials.set("password", in.password);

  json::Value registration = json::Value::object();
  registration.set("email", in.email);
  registration.set("first_name", "Tamborel");
  registration.set("last_name", "CLI");
  registration.set("password", in.password);
  // A refusal (an e-mail already registered) shows up at the login.
  if (auto r = post("", "/auth/register", registration); !r) return fail(errorf("register: %w", r.error()));

  LoginSession session;
  auto login = post("", "/auth/login", credentials);
  if (!login) return fail(errorf("login: %w", login.error()));
  if (login->status >= 400) return fail(tb::sprintf("login failed with %d: %s", login->status, termSafe(login->body)));
  readLogin(login->body, session);
  if (session.accessToken.empty()) return fail("login returned no access token");

  json::Value store = json::Value::object();
  store.set("country_code", in.country);
  store.set("currency_code", in.currency);
  store.set("store_name", in.storeName);
  auto created = post(session.accessToken, "/auth/onboarding/store", store);
  if (!created) return fail(errorf("create store: %w", created.error()));
  if (created->status >= 400)
    return fail(tb::sprintf("creating the store failed with %d: %s", created->status, termSafe(created->body)));

  auto relogin = post("", "/auth/login", credentials);
  if (!relogin) return fail(errorf("re-login: %w", relogin.error()));
  readLogin(relogin->body, session);

  json::Value key = json::Value::object();
  json::Value scopes = json::Value::array();
  for (const std::string& s : in.scopes) scopes.push(s);
  key.set("scopes", std::move(scopes));
  key.set("title", "tamborel cli");
  key.set("type", "secret");
  auto minted = post(session.accessToken, "/admin/api-keys", key);
  if (!minted) return fail(errorf("create api key: %w", minted.error()));
  if (minted->status >= 400)
    return fail(tb::sprintf("creating the api key failed with %d: %s", minted->status, termSafe(minted->body)));
  std::string token;
  if (auto doc = json::parse(minted->body); doc && doc->isObject()) {
    if (const json::Value* k = doc->find("api_key"); k != nullptr && k->isObject()) token = memberText(*k, "token");
  }
  if (token.empty()) return fail("the api key response carried no token");
  return SignupResult{in.email, in.password, session.storeID, token};
}

}  // namespace tb::api

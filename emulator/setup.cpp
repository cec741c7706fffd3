#include "setup.hpp"

#include <chrono>
#include <cstdio>

#include "base/random.hpp"
#include "base/time.hpp"

namespace emu {
namespace {

using tb::json::Value;

Response invalid(std::string_view message) { return errorResponse(422, "validation_failed", message); }

std::string memberText(const Value& obj, std::string_view key) {
  const Value* v = obj.find(key);
  return v != nullptr && v->isString() ? v->text() : std::string();
}

// The texts of the list member `key`, read as the tool reads a record: names match
// ignoring ASCII case, null empties the list; false when a matching member is not a
// list of texts.
bool memberTexts(const Value& obj, std::string_view key, std::vector<std::string>& out) {
  if (!obj.isObject()) return obj.isNull();
  for (const auto& [name, v] : obj.members()) {
    if (!tb::json::sameKeyFolded(name, key)) continue;
    if (v.isNull()) {
      out.clear();
      continue;
    }
    if (!v.isArray()) return false;
    std::vector<std::string> list;
    for (const Value& item : v.items()) {
      if (!item.isString()) return false;
      list.push_back(item.text());
    }
    out = std::move(list);
  }
  return true;
}

std::string newToken(std::string_view prefix) {
  uint8_t bytes[16] = {};
  tb::secureRandom(bytes);
  return std::string(prefix) + tb::hexEncode(bytes);
}

bool letters(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

// The HTTP date of `t` in one of the three forms.
std::string dateText(const tb::Time& t, std::string_view form) {
  if (form == "imf") return tb::formatHTTPDate(t);
  static const char* days[] = {"Thursday", "Friday", "Saturday", "Sunday", "Monday", "Tuesday", "Wednesday"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int64_t daysSince = t.sec >= 0 ? t.sec / 86400 : (t.sec - 86399) / 86400;
  const int64_t secOfDay = t.sec - daysSince * 86400;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  int64_t z = daysSince + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const char* weekday = days[((daysSince % 7) + 7) % 7];
  char buf[64];
  const int h = static_cast<int>(secOfDay / 3600), m = static_cast<int>(secOfDay / 60 % 60),
            s = static_cast<int>(secOfDay % 60);
  if (form == "rfc850") {
    std::snprintf(buf, sizeof buf, "%s, %02d-%s-%02d %02d:%02d:%02d GMT", weekday, static_cast<int>(day),
                  months[month - 1], static_cast<int>(year % 100), h, m, s);
  } else {  // asctime
    std::snprintf(buf, sizeof buf, "%.3s %s %2d %02d:%02d:%02d %d", weekday, months[month - 1], static_cast<int>(day), h,
                  m, s, static_cast<int>(year));
  }
  return buf;
}

Account* accountBySession(State& st, const Request& req) {
  auto h = req.header("Authorization");
  if (!h || h->size() < 7 || !equalsIgnoreCase(h->substr(0, 7), "bearer ")) return nullptr;
  auto it = st.sessions.find(h->substr(7));
  if (it == st.sessions.end()) return nullptr;
  for (Account& a : st.accounts)
    if (a.email == it->second) return &a;
  return nullptr;
}

Response unauthorized() { return errorResponse(401, "unauthorized", "log in first: send Authorization: Bearer <access token>"); }

Response registerAccount(State& st, const Value& body) {
  const std::string email = memberText(body, "email");
  const std::string password = memberText(body, "password");
  if (email.find('@') == std::string::npos) return invalid("email must be an e-mail address");
  if (password.size() < 8) return invalid("password must be at least 8 characters");
  for (const Account& a : st.accounts)
    if (a.email == email) return errorResponse(409, "email_taken", "an account with this email already exists; log in instead");
  Account a;
  a.id = "acct_" + std::to_string(st.accounts.size() + 1);
  a.email = email;
  a.password = password;
  a.firstName = memberText(body, "first_name");
  a.lastName = memberText(body, "last_name");
  st.accounts.push_back(a);
  Value v = Value::object();
  v.set("id", a.id);
  v.set("email", a.email);
  return dataResponse(v, 201);
}

Response login(State& st, const Value& body) {
  const std::string email = memberText(body, "email");
  const std::string password = memberText(body, "password");
  for (const Account& a : st.accounts) {
    if (a.email != email) continue;
    if (a.password != password) break;
    const std::string token = newToken("sess_");
    st.sessions[token] = a.email;
    Value v = Value::object();
    v.set("access_token", token);
    v.set("token_type", "bearer");
    if (!a.storeId.empty()) v.set("active_store_id", a.storeId);
    return dataResponse(v);
  }
  return errorResponse(401, "invalid_credentials", "the email or password is wrong");
}

Response onboardStore(State& st, const Request& req, const Value& body) {
  Account* a = accountBySession(st, req);
  if (a == nullptr) return unauthorized();
  const std::string name = memberText(body, "store_name");
  if (name.empty()) return invalid("store_name is required");
  if (!letters(memberText(body, "country_code"), 2)) return invalid("country_code must be two upper-case letters");
  if (!letters(memberText(body, "currency_code"), 3)) return invalid("currency_code must be three upper-case letters");
  if (!a->storeId.empty()) return errorResponse(409, "store_exists", "this account already has a store");
  a->storeId = st.shop.id;
  a->storeName = name;
  Value v = Value::object();
  v.set("id", a->storeId);
  v.set("name", name);
  return dataResponse(v, 201);
}

Response mintKey(State& st, const Request& req, const Value& body) {
  Account* a = accountBySession(st, req);
  if (a == nullptr) return unauthorized();
  if (a->storeId.empty()) return errorResponse(409, "no_store", "create a store before minting keys for it");
  const std::string type = memberText(body, "type");
  if (type != "secret" && type != "publishable") return invalid("type must be secret or publishable");
  std::vector<std::string> scopes;
  if (!memberTexts(body, "scopes", scopes)) return invalid("scopes must be a list of texts");
  ApiKey key;
  key.token = newToken(type == "secret" ? "sk_" : "pk_");
  key.name = memberText(body, "title");
  key.scopes = scopes;
  st.keys.push_back(key);
  Value list = Value::array();
  for (const auto& s : scopes) list.push(s);
  Value k = Value::object();
  k.set("id", "key_" + std::to_string(st.keys.size()));
  k.set("title", key.name);
  k.set("type", type);
  k.set("scopes", std::move(list));
  k.set("token", key.token);
  Value v = Value::object();
  v.set("api_key", std::move(k));
  Response r;
  r.status = 201;
  r.body = tb::json::write(v);
  return r;
}

}  // namespace

Response serveHealth(const State& st, const Request& req) {
  if (req.method != "GET" && req.method != "HEAD") {
    Response r = errorResponse(405, "method_not_allowed", req.method + " is not allowed on /health");
    r.setHeader("Allow", "GET, HEAD");
    return r;
  }
  const PlatformSettings& p = st.platform;
  Value v = Value::object();
  v.set("status", p.healthStatus);
  v.set("revision", p.revision);
  Response r;
  r.status = p.healthCode;
  r.body = tb::json::write(v);
  if (p.dateForm == "none") {
    r.setHeader("X-Emulator-Omit-Date", "1");
  } else {
    const tb::Time now = tb::Time::fromSystem(std::chrono::system_clock::now()).add(std::chrono::seconds(p.clockOffsetSeconds));
    r.setHeader("Date", dateText(now, p.dateForm));
  }
  return r;
}

std::optional<Response> serveSetup(State& st, const Request& req) {
  if (req.path == "/downloads/latest/VERSION") {
    if (req.method != "GET" && req.method != "HEAD") return errorResponse(405, "method_not_allowed", "GET only");
    Response r;
    r.status = st.platform.downloadsCode;
    r.contentType = "text/plain";
    r.body = r.status < 400 ? st.platform.latestVersion + "\n" : "not found\n";
    return r;
  }
  const bool setup = req.path == "/auth/register" || req.path == "/auth/login" ||
                     req.path == "/auth/onboarding/store" || req.path == "/admin/api-keys";
  if (!setup) return std::nullopt;
  if (req.method != "POST") {
    Response r = errorResponse(405, "method_not_allowed", req.method + " is not allowed on " + req.path);
    r.setHeader("Allow", "POST");
    return r;
  }
  auto parsed = tb::json::parse(req.body);
  if (!parsed || !parsed->isObject()) return errorResponse(400, "invalid_json", "the request body must be a JSON object");
  if (req.path == "/auth/register") return registerAccount(st, *parsed);
  if (req.path == "/auth/login") return login(st, *parsed);
  if (req.path == "/auth/onboarding/store") return onboardStore(st, req, *parsed);
  return mintKey(st, req, *parsed);
}

Response platformControl(State& st, const Request& req) {
  PlatformSettings& p = st.platform;
  if (req.method == "POST") {
    auto doc = tb::json::parse(req.body);
    if (!doc || !doc->isObject()) return errorResponse(400, "invalid_platform", "expected a JSON object");
    PlatformSettings next = p;
    for (const auto& [k, v] : doc->members()) {
      auto text = [&](std::string& out) { return v.isString() ? (out = v.text(), true) : false; };
      auto number = [&](auto& out) {
        auto n = v.isNumber() ? v.asInt() : std::nullopt;
        if (!n) return false;
        out = static_cast<std::remove_reference_t<decltype(out)>>(*n);
        return true;
      };
      bool ok = false;
      if (k == "health_status") ok = text(next.healthStatus);
      else if (k == "health_code") ok = number(next.healthCode) && next.healthCode >= 100 && next.healthCode <= 599;
      else if (k == "revision") ok = text(next.revision);
      else if (k == "clock_offset_seconds") ok = number(next.clockOffsetSeconds);
      else if (k == "date_form")
        ok = text(next.dateForm) && (next.dateForm == "imf" || next.dateForm == "rfc850" ||
                                     next.dateForm == "asctime" || next.dateForm == "none");
      else if (k == "latest_version") ok = text(next.latestVersion);
      else if (k == "downloads_code") ok = number(next.downloadsCode) && next.downloadsCode >= 100 && next.downloadsCode <= 599;
      else return errorResponse(400, "invalid_platform", "unknown key \"" + k + "\"");
      if (!ok) return errorResponse(400, "invalid_platform", "bad value for \"" + k + "\"");
    }
    p = next;
  } else if (req.method != "GET" && req.method != "HEAD") {
    Response r = errorResponse(405, "method_not_allowed", req.method + " is not allowed on " + req.path);
    r.setHeader("Allow", "GET, POST");
    return r;
  }
  Value v = Value::object();
  v.set("health_status", p.healthStatus);
  v.set("health_code", p.healthCode);
  v.set("revision", p.revision);
  v.set("clock_offset_seconds", p.clockOffsetSeconds);
  v.set("date_form", p.dateForm);
  v.set("latest_version", p.latestVersion);
  v.set("downloads_code", p.downloadsCode);
  v.set("accounts", static_cast<int64_t>(st.accounts.size()));
  return dataResponse(v);
}

}  // namespace emu

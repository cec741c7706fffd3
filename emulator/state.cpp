#include "state.hpp"

#include "webhooks.hpp"
#include "content.hpp"
#include "seed_fields.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string_view>

namespace emu {

using tb::Result;
using tb::Time;
using tb::json::Type;
using tb::json::Value;

bool ApiKey::allows(const std::string& scope) const {
  if (!scopes) return true;
  return std::find(scopes->begin(), scopes->end(), scope) != scopes->end();
}

const ApiKey* State::findKey(const std::string& token) const {
  for (const auto& k : keys)
    if (k.token == token) return &k;
  return nullptr;
}

Time Clock::tick() {
  using namespace std::chrono;
  const auto now = time_point_cast<microseconds>(system_clock::now());
  Time t = Time::fromSystem(now);
  const Time next = last_.add(microseconds(1));
  if (t <= last_) t = Time{next.sec, next.nsec, 0};
  if (t.nsec == 0) t = t.add(microseconds(1));
  last_ = t;
  return t;
}

void Clock::observe(const Time& t) {
  if (last_ < t) last_ = Time{t.sec, t.nsec, 0};
}

std::string timeText(const Time& t) { return tb::formatRFC3339NanoKeepOffset(t); }

namespace {

tb::Status loadShop(const Value& v, Shop& shop) {
  Fields f(v, "store");
  TRY(f.expectObject({"id", "name", "domain", "domain_verified", "currency_code", "default_locale", "timezone"}));
  TRY(f.str("id", shop.id));
  TRY(f.str("name", shop.name));
  TRY(f.str("domain", shop.domain));
  TRY(f.boolean("domain_verified", shop.domainVerified));
  TRY(f.str("currency_code", shop.currencyCode));
  TRY(f.str("default_locale", shop.defaultLocale));
  TRY(f.str("timezone", shop.timezone));
  return {};
}

tb::Status loadKeys(const Value& v, std::vector<ApiKey>& keys) {
  if (!v.isArray()) return tb::fail("keys: expected a list");
  for (size_t i = 0; i < v.items().size(); i++) {
    Fields f(v.items()[i], "keys[" + std::to_string(i) + "]");
    TRY(f.expectObject({"token", "name", "scopes", "revoked"}));
    ApiKey k;
    TRY(f.str("token", k.token));
    if (k.token.empty()) return tb::fail(f.at("token") + ": a key needs a token");
    TRY(f.str("name", k.name));
    TRY(f.boolean("revoked", k.revoked));
    if (const Value* s = f.get("scopes")) {
      if (!s->isArray()) return tb::fail(f.at("scopes") + ": expected a list of scope names");
      k.scopes.emplace();
      for (const auto& item : s->items()) {
        if (!item.isString()) return tb::fail(f.at("scopes") + ": expected a list of scope names");
        k.scopes->push_back(item.text());
      }
    }
    for (const auto& other : keys)
      if (other.token == k.token) return tb::fail(f.at("token") + ": the token is listed twice");
    keys.push_back(std::move(k));
  }
  return {};
}

tb::Status loadTemplates(const Value& v, State& st, std::vector<Time*>& unset) {
  if (!v.isArray()) return tb::fail("templates: expected a list");
  for (size_t i = 0; i < v.items().size(); i++) {
    Fields f(v.items()[i], "templates[" + std::to_string(i) + "]");
    TRY(f.expectObject({"name", "draft_markup", "published_markup", "published", "chrome", "updated_at"}));
    Template t;
    TRY(f.str("name", t.name));
    if (t.name.empty()) return tb::fail(f.at("name") + ": a template needs a name");
    if (st.templates.count(t.name)) return tb::fail(f.at("name") + ": \"" + t.name + "\" is listed twice");
    bool hasDraft = false, hasPublished = false;
    TRY(f.markup("draft_markup", t.draftMarkup, hasDraft));
    TRY(f.markup("published_markup", t.publishedMarkup, hasPublished));
    TRY(f.boolean("published", t.published));
    TRY(f.boolean("chrome", t.chrome));
    if (t.published && !hasPublished) t.publishedMarkup = t.draftMarkup;
    auto& stored = st.templates[t.name];
    stored = std::move(t);
    TRY(f.time("updated_at", stored.updatedAt, st.clock, unset));
  }
  return {};
}

tb::Status loadOnlineStore(const Value& v, State& st, std::vector<Time*>& unset) {
  Fields f(v, "online_store");
  TRY(f.expectObject({"schema_version", "updated_at", "draft", "published", "revisions"}));
  OnlineStore& os = st.onlineStore;
  TRY(f.integer("schema_version", os.schemaVersion));
  if (const Value* d = v.find("draft")) os.draft = *d;
  if (const Value* p = v.find("published")) os.published = *p;
  TRY(f.time("updated_at", os.updatedAt, st.clock, unset));
  const Value* revs = f.get("revisions");
  if (!revs) return {};
  if (!revs->isArray()) return tb::fail(f.at("revisions") + ": expected a list");
  os.revisions.reserve(revs->items().size());  // keeps the time pointers in `unset` valid
  for (size_t i = 0; i < revs->items().size(); i++) {
    Fields r(revs->items()[i], f.at("revisions") + "[" + std::to_string(i) + "]");
    TRY(r.expectObject({"id", "created_at", "schema_version", "config"}));
    Revision rev;
    TRY(r.str("id", rev.id));
    if (rev.id.empty()) return tb::fail(r.at("id") + ": a revision needs an id");
    for (const auto& other : os.revisions)
      if (other.id == rev.id) return tb::fail(r.at("id") + ": \"" + rev.id + "\" is listed twice");
    rev.schemaVersion = os.schemaVersion;
    TRY(r.integer("schema_version", rev.schemaVersion));
    if (const Value* c = r.get("config")) rev.config = *c;
    os.revisions.push_back(std::move(rev));
    TRY(r.time("created_at", os.revisions.back().createdAt, st.clock, unset));
  }
  return {};
}

tb::Status loadCommerceSchema(const Value& v, Value& out) {
  Fields f(v, "commerce_schema");
  TRY(f.expectObject({"objects", "kinds", "loop_vars", "filters"}));
  for (const char* key : {"objects", "kinds", "loop_vars"}) {
    const Value* m = f.get(key);
    if (m && !m->isObject()) return tb::fail(f.at(key) + ": expected an object");
  }
  const Value* filters = f.get("filters");
  if (filters && !filters->isArray()) return tb::fail(f.at("filters") + ": expected a list");
  out = v;
  return {};
}

}  // namespace

Value defaultSeed() {
  Value seed = Value::object();
  Value store = Value::object();
  store.set("id", "store_emulator");
  store.set("name", "Emulated store");
  store.set("domain", "emulator.tamborel.shop");
  store.set("domain_verified", true);
  store.set("currency_code", "EUR");
  store.set("default_locale", "en");
  store.set("timezone", "UTC");
  seed.set("store", std::move(store));
  Value key = Value::object();
  key.set("token", "emulator-key");
  key.set("name", "default key");
  Value keys = Value::array();
  keys.push(std::move(key));
  seed.set("keys", std::move(keys));
  return seed;
}

// Pages are one collection: the catalogue's translatable pages (seeded as "catalogue.pages")
// and the content pages (seeded as "pages") are each given the other's.
void sharePages(State& st) {
  for (const CatResource& r : st.catalogue.pages) {
    bool known = false;
    for (const Value& p : st.pages) known = known || (p.find("id") && p.find("id")->text() == r.id);
    if (known) continue;
    Value page = Value::object();
    page.set("id", r.id);
    page.set("title", r.title);
    page.set("status", "published");
    page.set("body", "");
    st.pages.push_back(std::move(page));
  }
  for (const Value& p : st.pages) {
    const Value* id = p.find("id");
    if (!id) continue;
    bool known = false;
    for (const CatResource& r : st.catalogue.pages) known = known || r.id == id->text();
    const Value* title = p.find("title");
    if (!known) st.catalogue.pages.push_back({std::string(id->text()), title && title->isString() ? std::string(title->text()) : ""});
  }
}

Result<State> loadSeed(const Value& seed) {
  if (!seed.isObject()) return tb::fail("the seed must be a JSON object");
  Fields top(seed, "seed");
  TRY(top.expectObject({
      "store", "keys", "templates", "online_store", "commerce_schema",  // the theme
      "events", "orders", "seo", "media",                               // activity.hpp
      "webhook_endpoints", "webhook_deliveries",                        // webhooks.hpp
      "catalogue",                                                      // catalogue_store.hpp
      "pages", "blog_posts",                                            // content.hpp
  }));
  State st;
  std::vector<Time*> unset;
  st.commerceSchema = Value::object();
  st.commerceSchema.set("objects", Value::object());
  st.commerceSchema.set("kinds", Value::object());
  st.commerceSchema.set("loop_vars", Value::object());
  Value filters = Value::array();
  filters.push("money");
  st.commerceSchema.set("filters", std::move(filters));

  if (const Value* v = top.get("store")) TRY(loadShop(*v, st.shop));
  if (const Value* v = top.get("keys")) TRY(loadKeys(*v, st.keys));
  if (const Value* v = top.get("templates")) TRY(loadTemplates(*v, st, unset));
  if (const Value* v = top.get("online_store")) TRY(loadOnlineStore(*v, st, unset));
  if (const Value* v = top.get("commerce_schema")) TRY(loadCommerceSchema(*v, st.commerceSchema));
  TRY(loadActivity(seed, st.activity, st.clock));
  TRY(loadWebhooks(seed, st));
  if (!st.shop.currencyCode.empty()) st.catalogue.currencyCode = st.shop.currencyCode;
  if (const Value* v = top.get("catalogue")) TRY(loadCatalogue(*v, st.catalogue));
  if (const Value* v = top.get("pages")) TRY(loadContent(*v, ContentKind::Page, st.pages));
  if (const Value* v = top.get("blog_posts")) TRY(loadContent(*v, ContentKind::Post, st.blogPosts));
  sharePages(st);
  if (!top.get("online_store")) unset.push_back(&st.onlineStore.updatedAt);
  // Times left out are given now, after every given time has been seen, so that
  // they come later than all of them.
  for (Time* t : unset) *t = st.clock.tick();
  auto& revs = st.onlineStore.revisions;
  std::stable_sort(revs.begin(), revs.end(),
                   [](const Revision& a, const Revision& b) { return a.createdAt < b.createdAt; });
  return st;
}

#undef TRY

Value shopJson(const Shop& s) {
  Value v = Value::object();
  v.set("id", s.id);
  v.set("name", s.name);
  v.set("domain", s.domain);
  v.set("domain_verified", s.domainVerified);
  v.set("currency_code", s.currencyCode);
  v.set("default_locale", s.defaultLocale);
  v.set("timezone", s.timezone);
  return v;
}

Value templateJson(const Template& t) {
  Value v = Value::object();
  v.set("name", t.name);
  v.set("draft_markup", t.draftMarkup);
  v.set("published_markup", t.publishedMarkup);
  v.set("published", t.published);
  v.set("chrome", t.chrome);
  v.set("updated_at", timeText(t.updatedAt));
  return v;
}

Value onlineStoreJson(const OnlineStore& s) {
  Value v = Value::object();
  v.set("draft", s.draft);
  v.set("schema_version", s.schemaVersion);
  v.set("updated_at", timeText(s.updatedAt));
  return v;
}

Value revisionJson(const Revision& r, bool withConfig) {
  Value v = Value::object();
  v.set("id", r.id);
  v.set("created_at", timeText(r.createdAt));
  v.set("schema_version", r.schemaVersion);
  if (withConfig) v.set("config", r.config);
  return v;
}

Value saveSeed(const State& st) {
  Value seed = Value::object();
  seed.set("store", shopJson(st.shop));

  Value keys = Value::array();
  for (const auto& k : st.keys) {
    Value v = Value::object();
    v.set("token", k.token);
    if (!k.name.empty()) v.set("name", k.name);
    if (k.scopes) {
      Value scopes = Value::array();
      for (const auto& s : *k.scopes) scopes.push(s);
      v.set("scopes", std::move(scopes));
    }
    v.set("revoked", k.revoked);
    keys.push(std::move(v));
  }
  seed.set("keys", std::move(keys));

  Value templates = Value::array();
  for (const auto& [_, t] : st.templates) templates.push(templateJson(t));
  seed.set("templates", std::move(templates));

  const OnlineStore& os = st.onlineStore;
  Value store = Value::object();
  store.set("schema_version", os.schemaVersion);
  store.set("updated_at", timeText(os.updatedAt));
  store.set("draft", os.draft);
  store.set("published", os.published);
  Value revs = Value::array();
  for (const auto& r : os.revisions) revs.push(revisionJson(r, true));
  store.set("revisions", std::move(revs));
  seed.set("online_store", std::move(store));

  seed.set("commerce_schema", st.commerceSchema);
  saveActivity(st.activity, seed);
  saveWebhooks(st, seed);
  if (!st.catalogue.empty()) seed.set("catalogue", saveCatalogue(st.catalogue));
  Value pages = Value::array(), posts = Value::array();
  for (const Value& p : st.pages) pages.push(p);
  for (const Value& p : st.blogPosts) posts.push(p);
  seed.set("pages", std::move(pages));
  seed.set("blog_posts", std::move(posts));
  return seed;
}

}  // namespace emu

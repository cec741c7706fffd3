#include "api/templates.hpp"

#include "base/format.hpp"
#include "base/url.hpp"

namespace tb::api {
namespace {

// 0001-01-01T00:00:00Z in seconds since 1970.
constexpr int64_t kNoVersionSec = -62135596800;

constexpr std::string_view kTemplates = "/api/v1/storefront-templates";
constexpr std::string_view kOnlineStore = "/api/v1/online-store";
constexpr std::string_view kRevisions = "/api/v1/online-store/revisions";
// A document is sent as its own text, compacted (number texts and escapes kept).
constexpr json::ParseOptions kRawDoc{.keepRaw = true};

// Member `key` as an RFC 3339 time; missing or null leaves `out` alone.
bool readTime(const json::Value& obj, std::string_view key, Time& out) {
  std::string text;
  if (!readMember(obj, key, text)) return false;
  const json::Value* m = obj.isObject() ? obj.find(key) : nullptr;
  if (m == nullptr || m->isNull()) return true;
  auto t = parseVersion(text);
  if (!t) return false;
  out = *t;
  return true;
}

// Member `key` as its raw JSON text; missing leaves `out` alone.
bool readRaw(const json::Value& obj, std::string_view key, std::string& out) {
  if (obj.isNull()) return true;
  if (!obj.isObject()) return false;
  if (const json::Value* m = obj.find(key)) out = m->raw().empty() ? json::write(*m) : m->raw();
  return true;
}

json::Value timeValue(const Time& t) {
  return t.isZero() ? json::Value(kNoVersionText) : json::Value(formatRFC3339NanoKeepOffset(t));
}

// A request to `base` + "/" + the escaped segment + `suffix`. "", "." and ".." would
// name another resource, so they are refused before anything is sent.
template <class T>
Result<T> onSegment(Client& c, const CancelContext& ctx, std::string_view method, std::string_view base,
                    std::string_view what, std::string_view segment, std::string_view suffix = {},
                    const json::Value* body = nullptr) {
  if (segment.empty() || segment == "." || segment == "..")
    return fail(errorf("%s %q cannot be used in a request path", what, segment));
  const std::string path = std::string(base) + "/" + pathEscape(segment) + std::string(suffix);
  return body ? c.do_<T>(ctx, method, path, *body) : c.do_<T>(ctx, method, path);
}

json::Value precondition(const Time& version) {
  json::Value body = json::Value::object();
  body.set("expected_updated_at", versionText(version));
  return body;
}

}  // namespace

std::string versionText(const Time& t) {
  return t.isZero() ? std::string(kNoVersionText) : formatRFC3339Nano(t.utc());
}

Result<Time> parseVersion(std::string_view text) {
  auto t = parseRFC3339(text);
  if (t && t->sec == kNoVersionSec && t->nsec == 0) return Time{};
  return t;
}

bool fromJSON(const json::Value& v, Template& out) {
  return readMember(v, "name", out.Name) && readMember(v, "draft_markup", out.DraftMarkup) &&
         readMember(v, "published_markup", out.PublishedMarkup) &&
         readMember(v, "published", out.Published) && readMember(v, "chrome", out.Chrome) &&
         readTime(v, "updated_at", out.UpdatedAt);
}

bool fromJSON(const json::Value& v, OnlineStore& out) {
  return readRaw(v, "draft", out.Draft) && readMember(v, "schema_version", out.SchemaVersion) &&
         readTime(v, "updated_at", out.UpdatedAt);
}

bool fromJSON(const json::Value& v, Revision& out) {
  return readMember(v, "id", out.ID) && readTime(v, "created_at", out.CreatedAt) &&
         readMember(v, "schema_version", out.SchemaVersion) && readRaw(v, "config", out.Config);
}

json::Value toJSON(const Template& t) {
  json::Value o = json::Value::object();
  o.set("name", t.Name);
  o.set("draft_markup", t.DraftMarkup);
  o.set("published_markup", t.PublishedMarkup);
  o.set("published", t.Published);
  o.set("chrome", t.Chrome);
  o.set("updated_at", timeValue(t.UpdatedAt));
  return o;
}

json::Value toJSON(const OnlineStore& s) {
  json::Value o = json::Value::object();
  o.set("draft", s.Draft.empty() ? json::Value() : json::parse(s.Draft, kRawDoc).value_or(json::Value()));
  o.set("schema_version", json::Value::integer(s.SchemaVersion));
  o.set("updated_at", timeValue(s.UpdatedAt));
  return o;
}

Result<std::vector<Template>> ListTemplates(Client& c, const CancelContext& ctx) {
  return c.listAll<Template>(ctx, kTemplates);
}

Result<Template> GetTemplate(Client& c, const CancelContext& ctx, std::string_view name) {
  return onSegment<Template>(c, ctx, "GET", kTemplates, "template name", name);
}

Result<Template> SaveTemplate(Client& c, const CancelContext& ctx, std::string_view name,
                              std::string_view markup, std::optional<Time> version) {
  json::Value body = json::Value::object();
  body.set("draft_markup", markup);
  body.set("expected_updated_at", version ? json::Value(versionText(*version)) : json::Value());
  return onSegment<Template>(c, ctx, "PUT", kTemplates, "template name", name, {}, &body);
}

Result<Template> PublishTemplate(Client& c, const CancelContext& ctx, std::string_view name,
                                 const Time& version) {
  const json::Value body = precondition(version);
  return onSegment<Template>(c, ctx, "POST", kTemplates, "template name", name, "/publish", &body);
}

Result<OnlineStore> GetOnlineStore(Client& c, const CancelContext& ctx) {
  return c.do_<OnlineStore>(ctx, "GET", kOnlineStore);
}

Result<OnlineStore> SaveDraft(Client& c, const CancelContext& ctx, const OnlineStore& store) {
  const std::string path = std::string(kOnlineStore) + "/draft";
  json::Value draft;
  if (!store.Draft.empty()) {
    auto parsed = json::parse(store.Draft, kRawDoc);
    if (!parsed) return fail(errorf("encode request for %s %s", "PUT", path));
    draft = std::move(*parsed);
  }
  json::Value body = json::Value::object();
  body.set("draft", std::move(draft));
  body.set("expected_updated_at", versionText(store.UpdatedAt));
  body.set("schema_version", json::Value::integer(store.SchemaVersion));
  return c.do_<OnlineStore>(ctx, "PUT", path, body);
}

Result<OnlineStore> PublishOnlineStore(Client& c, const CancelContext& ctx, const Time& version) {
  return c.do_<OnlineStore>(ctx, "POST", std::string(kOnlineStore) + "/publish", precondition(version));
}

Result<std::vector<Revision>> ListRevisions(Client& c, const CancelContext& ctx) {
  return c.listAll<Revision>(ctx, kRevisions);
}

Result<Revision> GetRevision(Client& c, const CancelContext& ctx, std::string_view id) {
  return onSegment<Revision>(c, ctx, "GET", kRevisions, "revision id", id);
}

Result<OnlineStore> RestoreRevision(Client& c, const CancelContext& ctx, std::string_view id,
                                    const Time& version) {
  const json::Value body = precondition(version);
  return onSegment<OnlineStore>(c, ctx, "POST", kRevisions, "revision id", id, "/restore", &body);
}

}  // namespace tb::api

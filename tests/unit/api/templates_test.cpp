#include "api/templates.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fakes/http.hpp"

namespace tb::api {
namespace {

Time at(std::string_view text) {
  auto t = parseRFC3339(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(Time{});
}

// Parsed as the Client parses a response body.
json::Value data(std::string_view text) { return json::parse(text, {.keepRaw = true}).value(); }

TEST(TemplateRecords, TemplateDecodesWithVersionInUtc) {
  Template t;
  ASSERT_TRUE(fromJSON(data(R"({"name":"header","draft_markup":"<b>","published_markup":"<i>",)"
                            R"("published":true,"chrome":true,)"
                            R"("updated_at":"2024-05-01T10:00:00.500+02:00","extra":{"x":1}})"),
                       t));
  EXPECT_EQ(t.Name, "header");
  EXPECT_EQ(t.DraftMarkup, "<b>");
  EXPECT_EQ(t.PublishedMarkup, "<i>");
  EXPECT_TRUE(t.Published);
  EXPECT_TRUE(t.Chrome);
  EXPECT_EQ(versionText(t.UpdatedAt), "2024-05-01T08:00:00.5Z");

  // Missing, null and the zero time all mean "no version", which is sent as the zero time.
  for (const char* text : {R"({"name":"a"})", R"({"name":"a","updated_at":null})",
                           R"({"name":"a","updated_at":"0001-01-01T00:00:00Z"})",
                           R"({"name":"a","updated_at":"0001-01-01T02:00:00+02:00"})"}) {
    Template z;
    ASSERT_TRUE(fromJSON(data(text), z)) << text;
    EXPECT_TRUE(z.UpdatedAt.isZero()) << text;
  }
  EXPECT_EQ(versionText(Time{}), "0001-01-01T00:00:00Z");

  for (const char* bad : {R"({"name":5})", R"({"published":"yes"})", R"({"updated_at":"soon"})",
                          R"({"updated_at":17})", "[]"}) {
    Template e;
    EXPECT_FALSE(fromJSON(data(bad), e)) << bad;
  }
}

TEST(TemplateRecords, DocumentsKeepTheirBytesAndTheOffset) {
  OnlineStore s;
  ASSERT_TRUE(fromJSON(data(R"({"draft": {"price":1.50, "t":"\u00e9<"} ,"schema_version":4,)"
                            R"("updated_at":"2024-05-01T10:00:00.5+02:00"})"),
                       s));
  EXPECT_EQ(s.Draft, R"({"price":1.50, "t":"\u00e9<"})");
  EXPECT_EQ(s.SchemaVersion, 4);
  EXPECT_EQ(formatRFC3339NanoKeepOffset(s.UpdatedAt), "2024-05-01T10:00:00.5+02:00");
  EXPECT_EQ(json::write(toJSON(s)),
            R"({"draft":{"price":1.50,"t":"\u00e9\u003c"},"schema_version":4,"updated_at":"2024-05-01T10:00:00.5+02:00"})");

  OnlineStore bad;
  EXPECT_FALSE(fromJSON(data(R"({"schema_version":"4"})"), bad));

  Revision r;
  ASSERT_TRUE(fromJSON(data(R"({"id":"rev_1","created_at":"2024-05-01T08:00:00Z","schema_version":2,)"
                            R"("config":[1, 2]})"),
                       r));
  EXPECT_EQ(r.ID, "rev_1");
  EXPECT_EQ(r.CreatedAt, at("2024-05-01T08:00:00Z"));
  EXPECT_EQ(r.SchemaVersion, 2);
  EXPECT_EQ(r.Config, "[1, 2]");
  Revision bare;
  ASSERT_TRUE(fromJSON(data(R"({"id":"rev_2"})"), bare));
  EXPECT_TRUE(bare.Config.empty());
}

class TemplateEndpoints : public ::testing::Test {
 protected:
  fakes::FakeTransport http;
  Client c{"https://api.test", "tok", http};
  CancelContext ctx = CancelContext::background();
};

TEST_F(TemplateEndpoints, SendMethodPathAndBody) {
  const Time v = at("2024-05-01T10:00:00.500+02:00");
  OnlineStore doc;
  doc.Draft = "{\n  \"a\": 1.50,\n  \"t\": \"\\u00e9<\"\n}";
  doc.SchemaVersion = 3;  // no version: the zero time is still sent

  struct Case {
    std::function<bool()> call;  // true when the result decoded as expected
    std::string method, path, body;
  };
  const std::string tpl = R"({"data":{"name":"a b/c","updated_at":"2024-05-01T08:00:00Z"}})";
  const std::string store = R"({"data":{"draft":{"k":1},"schema_version":3}})";
  const Case cases[] = {
      {[&] { auto r = ListTemplates(c, ctx); return r && r->size() == 1 && (*r)[0].Name == "x"; },
       "GET", "/api/v1/storefront-templates", ""},
      {[&] { auto r = GetTemplate(c, ctx, "a b/c"); return r && r->Name == "a b/c"; },
       "GET", "/api/v1/storefront-templates/a%20b%2Fc", ""},
      {[&] { return SaveTemplate(c, ctx, "header", "<p>", v).has_value(); },
       "PUT", "/api/v1/storefront-templates/header",
       R"({"draft_markup":"\u003cp\u003e","expected_updated_at":"2024-05-01T08:00:00.5Z"})"},
      {[&] { return SaveTemplate(c, ctx, "new?", "", std::nullopt).has_value(); },
       "PUT", "/api/v1/storefront-templates/new%3F", R"({"draft_markup":"","expected_updated_at":null})"},
      {[&] { return PublishTemplate(c, ctx, "header", v).has_value(); },
       "POST", "/api/v1/storefront-templates/header/publish",
       R"({"expected_updated_at":"2024-05-01T08:00:00.5Z"})"},
      {[&] { auto r = GetOnlineStore(c, ctx); return r && r->Draft == R"({"k":1})" && r->SchemaVersion == 3; },
       "GET", "/api/v1/online-store", ""},
      {[&] { return SaveDraft(c, ctx, doc).has_value(); },
       "PUT", "/api/v1/online-store/draft",
       R"({"draft":{"a":1.50,"t":"\u00e9\u003c"},"expected_updated_at":"0001-01-01T00:00:00Z","schema_version":3})"},
      {[&] { return PublishOnlineStore(c, ctx, v).has_value(); },
       "POST", "/api/v1/online-store/publish", R"({"expected_updated_at":"2024-05-01T08:00:00.5Z"})"},
      {[&] { auto r = ListRevisions(c, ctx); return r && r->size() == 1 && (*r)[0].ID == "r1"; },
       "GET", "/api/v1/online-store/revisions", ""},
      {[&] { auto r = GetRevision(c, ctx, "r/1"); return r && r->Config == R"({"k":1})"; },
       "GET", "/api/v1/online-store/revisions/r%2F1", ""},
      {[&] { return RestoreRevision(c, ctx, "r1", v).has_value(); },
       "POST", "/api/v1/online-store/revisions/r1/restore", R"({"expected_updated_at":"2024-05-01T08:00:00.5Z"})"},
  };
  const std::string responses[] = {
      R"({"data":[{"name":"x"}]})", tpl, tpl, tpl, tpl, store, store, store,
      R"({"data":[{"id":"r1","created_at":"2024-05-01T08:00:00Z"}]})",
      R"({"data":{"id":"r/1","config":{"k":1}}})", store};
  static_assert(std::size(cases) == std::size(responses));

  for (size_t i = 0; i < std::size(cases); i++) {
    http.requests.clear();
    http.respond(200, responses[i]);
    const Case& k = cases[i];
    EXPECT_TRUE(k.call()) << k.method << " " << k.path;
    ASSERT_EQ(http.requests.size(), 1u) << k.path;
    EXPECT_EQ(http.requests[0].method, k.method);
    EXPECT_EQ(http.requests[0].url, "https://api.test" + k.path);
    EXPECT_EQ(http.requests[0].body.value_or(""), k.body) << k.path;
  }
}

TEST_F(TemplateEndpoints, RefuseWhatCannotBeSentWithoutSending) {
  const std::string dotSegment[] = {"", ".", ".."};
  for (const std::string& name : dotSegment) {
    auto t = SaveTemplate(c, ctx, name, "x", std::nullopt);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message(), "template name " + quote(name) + " cannot be used in a request path");
    EXPECT_FALSE(GetTemplate(c, ctx, name).has_value());
    EXPECT_FALSE(PublishTemplate(c, ctx, name, Time{}).has_value());
    auto r = RestoreRevision(c, ctx, name, Time{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "revision id " + quote(name) + " cannot be used in a request path");
    EXPECT_FALSE(GetRevision(c, ctx, name).has_value());
  }
  OnlineStore broken;
  broken.Draft = "{\"a\":";
  auto s = SaveDraft(c, ctx, broken);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message(), "encode request for PUT /api/v1/online-store/draft");
  EXPECT_TRUE(http.requests.empty());
}

}  // namespace
}  // namespace tb::api

// Paged lists: every page is followed, so that a list longer than one page is never
// cut short, and a server that repeats a cursor cannot hold the tool in a loop.
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/templates.hpp"
#include "fakes/http.hpp"

namespace tb {
namespace {

TEST(Paging, FollowsCursorsUntilNoMore) {
  fakes::FakeTransport http;
  http.respond(200, R"({"data":[{"name":"a"},{"name":"b"}],"page":{"next_cursor":"c 1/2","has_more":true}})")
      .respond(200, R"({"data":[{"name":"c"}],"page":{"next_cursor":"c2","has_more":true}})")
      .respond(200, R"({"data":[{"name":"d"}],"page":{"next_cursor":"","has_more":false}})");
  api::Client c("https://api.test", "tok", http);
  auto list = api::ListTemplates(c, CancelContext::background());
  ASSERT_TRUE(list) << list.error().message();
  std::vector<std::string> names;
  for (const auto& t : *list) names.push_back(t.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
  ASSERT_EQ(http.requests.size(), 3u);
  EXPECT_EQ(http.requests[0].url, "https://api.test/api/v1/storefront-templates");
  EXPECT_EQ(http.requests[1].url, "https://api.test/api/v1/storefront-templates?after=c+1%2F2");
  EXPECT_EQ(http.requests[2].url, "https://api.test/api/v1/storefront-templates?after=c2");
}

TEST(Paging, AListWithoutPageIsOnePage) {
  fakes::FakeTransport http;
  http.respond(200, R"({"data":[{"id":"r1","created_at":"2024-05-01T10:00:00Z","schema_version":1}]})");
  api::Client c("https://api.test", "tok", http);
  auto list = api::ListRevisions(c, CancelContext::background());
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->size(), 1u);
  EXPECT_EQ(http.requests.size(), 1u);
}

TEST(Paging, ARepeatedCursorEndsWithAnError) {
  fakes::FakeTransport http;
  for (int i = 0; i < 3; i++) {
    http.respond(200, R"({"data":[],"page":{"next_cursor":"same","has_more":true}})");
  }
  api::Client c("https://api.test", "tok", http);
  auto list = api::ListTemplates(c, CancelContext::background());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(),
            "GET /api/v1/storefront-templates: the api repeated the page cursor \"same\"");
  EXPECT_EQ(http.requests.size(), 2u);
}

TEST(Paging, APageThatDoesNotFitIsAnUnexpectedShape) {
  fakes::FakeTransport http;
  http.respond(200, R"({"data":[],"page":{"next_cursor":5,"has_more":true}})");
  api::Client c("https://api.test", "tok", http);
  auto list = api::ListTemplates(c, CancelContext::background());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "GET /api/v1/storefront-templates: unexpected response shape");
}

}  // namespace
}  // namespace tb

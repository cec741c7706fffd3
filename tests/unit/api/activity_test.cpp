// The store activity records and the media upload: money and byte texts, the filter
// queries, and an upload that is refused before sending or retried with the same body.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "api/activity.hpp"
#include "api/errors.hpp"
#include "api/media.hpp"
#include "fakes/http.hpp"
#include "fakes/tempdir.hpp"

namespace tb {
namespace {

TEST(Activity, MoneyHasTwoDecimalsForEveryCurrency) {
  const struct {
    int64_t minor;
    const char* text;
  } cases[] = {{12345, "123.45 EUR"}, {5, "0.05 EUR"}, {-250, "-2.50 EUR"}, {0, "0.00 EUR"},
               {-5, "-0.05 EUR"},     {INT64_MIN, "-92233720368547758.08 EUR"}};
  for (const auto& c : cases) EXPECT_EQ(api::Money(c.minor, "EUR"), c.text);
  EXPECT_EQ(api::Money(1000000, "JPY"), "10000.00 JPY");
}

TEST(Activity, DescribeAndQueries) {
  api::Event e;
  e.ResourceType = "product";
  e.ResourceID = "p_1";
  EXPECT_EQ(api::Describe(e), "product p_1");
  e.ResourceID = "";
  EXPECT_EQ(api::Describe(e), "product");
  e.ResourceID.reset();
  EXPECT_EQ(api::Describe(e), "product");
  e.ResourceType.reset();
  e.ResourceID = "p_1";
  EXPECT_EQ(api::Describe(e), "");

  EXPECT_EQ(api::queryOf(api::EventFilter{}), "");
  EXPECT_EQ(api::queryOf(api::EventFilter{"promotion.created", "staff", "", 20}),
            "?action=promotion.created&actor_type=staff&limit=20");
  EXPECT_EQ(api::queryOf(api::OrderFilter{"paid", "c 1", 0}), "?customer_id=c+1&status=paid");
}

TEST(Media, HumanBytesAndContentTypes) {
  const struct {
    int64_t n;
    const char* text;
  } sizes[] = {{0, "0 bytes"},        {512, "512 bytes"},     {1023, "1023 bytes"}, {1024, "1 KB"},
               {2048, "2 KB"},        {1536, "2 KB"},         {2560, "2 KB"},       {1044480, "1020 KB"},
               {1044481, "1020 KB"},  {1048576, "1.0 MB"},    {1572864, "1.5 MB"}};
  for (const auto& c : sizes) EXPECT_EQ(api::HumanBytes(c.n), c.text) << c.n;

  const struct {
    const char* name;
    const char* type;
  } types[] = {{"a.JPG", "image/jpeg"},     {"a.jpeg", "image/jpeg"},      {"x.png", "image/png"},
               {"x.svg", "image/svg+xml"},  {"clip.MOV", "video/quicktime"}, {"icon.ico", "application/octet-stream"},
               {"notes.txt", "application/octet-stream"}, {"dir.png/file", "application/octet-stream"},
               {"dir.png\\file", "application/octet-stream"}, {"noext", "application/octet-stream"}};
  for (const auto& c : types) EXPECT_EQ(api::contentTypeFor(c.name), c.type) << c.name;
}

TEST(Media, AnOversizedFileIsRefusedWithoutSending) {
  fakes::FakeTransport http;
  api::Client c("https://api.test", "tok", http);
  auto r = api::UploadMedia(c, CancelContext::background(), "big.png", std::string(api::kUploadCeiling + 1, 'x'));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrTooLarge));
  EXPECT_EQ(r.error().message(), "big.png is 1020 KB, over the 1020 KB upload ceiling: the file is too large to upload");
  EXPECT_TRUE(http.requests.empty());
}

TEST(Media, RetriesSendTheSameBodyUnderOneKey) {
  fakes::FakeTransport http;
  http.respond(503).failWith().respond(
      201, R"({"data":{"id":"m1","url":"https://cdn/x","filename":"x.png","size_bytes":3,"kind":"image",)"
           R"("created_at":"2025-01-02T03:04:05Z"}})");
  api::Client c("https://api.test", "tok", http);
  c.sleep = [](const CancelContext&, Duration) { return true; };
  auto r = api::UploadMedia(c, CancelContext::background(), "x.png", "abc");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->ID, "m1");
  EXPECT_EQ(r->SizeBytes, 3);
  ASSERT_EQ(http.requests.size(), 3u);
  const http::Request& first = http.requests[0];
  EXPECT_EQ(first.url, "https://api.test/api/v1/media-files");
  EXPECT_FALSE(first.headers.get("Idempotency-Key").empty());
  EXPECT_TRUE(first.headers.get("Content-Type").starts_with("multipart/form-data; boundary="));
  for (const http::Request& again : http.requests) {
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.headers.get("Idempotency-Key"), first.headers.get("Idempotency-Key"));
    EXPECT_EQ(again.headers.get("Content-Type"), first.headers.get("Content-Type"));
  }
}

TEST(Media, AFileIsStreamedAsTheFormItWasAlwaysSentAs) {
  // The whole body, boundary and all, from a fixed random source: the bytes on the wire
  // for a file on disk are those for the same bytes in memory, on every attempt.
  const std::string content = std::string("\0\r\n--not-the-boundary\r\n", 23) + std::string(70000, 'p');
  const std::string boundary(60, 'a');  // hex of 0xaa bytes
  const std::string form = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"q\\\"x.png\"\r\n"
                           "Content-Type: image/png\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
  const std::string created = R"({"data":{"id":"m1","url":"u","filename":"x","size_bytes":3,"kind":"image",)"
                              R"("created_at":"2025-01-02T03:04:05Z"}})";
  fakes::TempDir tmp;
  tmp.write("x.png", content);
  const int fd = ::open(tmp.path("x.png").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fakes::FakeTransport http;
  http.respond(503).failWith().respond(201, created).respond(201, created);
  api::Client c("https://api.test", "tok", http);
  c.sleep = [](const CancelContext&, Duration) { return true; };
  c.random = [](std::span<uint8_t> b) {
    std::fill(b.begin(), b.end(), uint8_t(0xaa));
    return true;
  };
  auto r = api::UploadMedia(c, CancelContext::background(), "q\"x.png", fd, int64_t(content.size()), "dir/q\"x.png");
  ::close(fd);
  ASSERT_TRUE(r) << r.error().message();
  auto inMemory = api::UploadMedia(c, CancelContext::background(), "q\"x.png", content);
  ASSERT_TRUE(inMemory) << inMemory.error().message();
  ASSERT_EQ(http.requests.size(), 4u);
  for (const http::Request& sent : http.requests) {
    EXPECT_TRUE(sent.body == form) << sent.body.value_or("(none)").size();
    EXPECT_EQ(sent.headers.get("Content-Type"), "multipart/form-data; boundary=" + boundary);
  }
  EXPECT_EQ(http.requests[0].headers.get("Idempotency-Key"), http.requests[2].headers.get("Idempotency-Key"));
}

TEST(Media, AFileThatChangedIsNotSentAgain) {
  fakes::FakeTransport http;
  http.then([](const http::Request&, const CancelContext&) -> Result<http::Response> {
    return fail(Error("photo.jpg shrank while it was being sent", {http::ErrBodyFile}));
  });
  api::Client c("https://api.test", "tok", http);
  c.sleep = [](const CancelContext&, Duration) { return true; };
  auto r = api::UploadMedia(c, CancelContext::background(), "photo.jpg", "abc");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(http::ErrBodyFile));
  EXPECT_EQ(r.error().message(), "POST /api/v1/media-files: photo.jpg shrank while it was being sent");
  EXPECT_EQ(http.requests.size(), 1u);
}

TEST(Media, StatusesMapToTheUploadSentinels) {
  const struct {
    int status;
    const Error* sentinel;
  } cases[] = {{402, &ErrStorageFull}, {413, &ErrTooLarge}, {401, &ErrUnauthorized}};
  for (const auto& c : cases) {
    fakes::FakeTransport http;
    http.respond(c.status, R"({"error":{"code":"x","message":"no"}})");
    api::Client client("https://api.test", "tok", http);
    auto r = api::UploadMedia(client, CancelContext::background(), "x.png", "abc");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(*c.sentinel)) << c.status << ": " << r.error().message();
  }
  fakes::FakeTransport http;
  http.respond(201, R"({"data":"not a record"})");
  api::Client client("https://api.test", "tok", http);
  auto r = api::UploadMedia(client, CancelContext::background(), "x.png", "abc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "POST /api/v1/media-files: unexpected response shape");
}

}  // namespace
}  // namespace tb

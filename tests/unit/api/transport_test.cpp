// The libcurl transport against a tiny loopback server that answers each request with
// scripted bytes, so that the wire (what is sent, how odd answers are read, when a
// transfer ends) can be checked exactly.
#include "http/transport.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace tb::http {
namespace {

using namespace std::chrono_literals;

// What the server does with one request: send `bytes` (nothing: hold the connection
// open without answering), then close the connection when `close` is set.
struct Reply {
  std::string bytes;
  // When false the connection stays in the poll set for the client's next request, which is what
  // lets tests count reused connections.
  bool close = false;
};

// One background thread polls a stop pipe, the listening socket and every accepted connection. It
// records each complete request under the mutex and answers it through the handler on that same
// thread, so handlers never run concurrently.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<Reply(const std::string& request)> handler) : handler_(std::move(handler)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // `a` was zero-initialized, so port 0 lets the kernel choose a free port; getsockname below
    // reads back which one.
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 16);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The pipe is the stop signal: the destructor writes a byte to its write end, waking run()'s
    // poll. It must exist before the thread starts, since run() polls stop_[0] from its first
    // turn.
    if (pipe(stop_) != 0) std::abort();
    thread_ = std::thread([this] { run(); });
  }
  // The thread is woken and joined before the descriptors it polls are closed, so run() never
  // touches a closed fd.
  ~ScriptedServer() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    close(listen_);
    close(stop_[0]);
    close(stop_[1]);
  }
  std::string url(std::string_view path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  // Counts accepted connections, not requests; tests compare it with the number of requests sent
  // to tell whether the client reused a connection.
  int connections() const { return connections_; }
  // Returns a copy taken under the lock, since run() keeps appending from the server thread.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // A whole request (head and Content-Length body) at the front of `buf`, or 0.
  static size_t requestLength(const std::string& buf) {
    // The head ends at the first blank line; until it has arrived, 0 means "wait for more bytes".
    size_t end = buf.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    size_t body = 0;
    std::string head = buf.substr(0, end);
    for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The head was lowercased so any spelling of the header matches; 17 is the length of
    // "\r\ncontent-length:", and stoul skips the spaces after the colon.
    if (size_t p = head.find("\r\ncontent-length:"); p != std::string::npos) body = std::stoul(head.substr(p + 17));
    // Example: a 40-byte head, its 4-byte terminator and Content-Length: 7 need 51 bytes in buf;
    // with 50 this returns 0 and the caller waits for the next read.
    return buf.size() >= end + 4 + body ? end + 4 + body : 0;
  }

  void run() {
    std::map<int, std::string> conns;
    for (;;) {
      // Rebuilt each turn because connections come and go: index 0 is the stop pipe, 1 the
      // listener, and 2 onward the connections in map order.
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
      for (auto& [fd, _] : conns) fds.push_back({fd, POLLIN, 0});
      poll(fds.data(), fds.size(), -1);
      // Stop is checked first, so client bytes still pending are ignored once the destructor asks
      // to stop.
      if (fds[0].revents) break;
      if (fds[1].revents) {
        // operator[] inserts an empty buffer for the new fd, which is polled from the next turn
        // on.
        conns[accept(listen_, nullptr, nullptr)];
        connections_++;
      }
      for (size_t i = 2; i < fds.size(); i++) {
        if (!fds[i].revents) continue;
        int fd = fds[i].fd;
        char chunk[65536];
        ssize_t n = read(fd, chunk, sizeof chunk);
        // 0 means the client closed and a negative value is an error; either way any partial
        // request in the buffer is dropped with the connection.
        if (n <= 0) {
          close(fd);
          conns.erase(fd);
          continue;
        }
        std::string& buf = conns[fd];
        buf.append(chunk, static_cast<size_t>(n));
        // One read may hold several requests or only part of one; each complete request is cut
        // from the front and answered in order, and leftover bytes wait for the next read.
        while (size_t len = requestLength(buf)) {
          std::string req = buf.substr(0, len);
          buf.erase(0, len);
          {
            std::lock_guard lock(mu_);
            // Recorded before the handler runs, so a request that is never answered is still
            // counted; the held-request tests rely on this.
            requests_.push_back(req);
          }
          Reply r = handler_(req);
          (void)!write(fd, r.bytes.data(), r.bytes.size());
          // Erasing the map entry ends buf, so the loop must stop here; any further requests
          // already buffered on that connection are discarded.
          if (r.close) {
            close(fd);
            conns.erase(fd);
            break;
          }
        }
      }
    }
    // Connections still open at shutdown are closed here, which a client holding one sees as the
    // server going away.
    for (auto& [fd, _] : conns) close(fd);
  }

  std::function<Reply(const std::string&)> handler_;
  int listen_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  // Atomic because the test thread reads it while run() increments it.
  std::atomic<int> connections_{0};
  // Guards only requests_; the handler runs on the server thread without it.
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Sends an exact Content-Length so the client can read the body to its end and keep the
// connection; ok("short") sends "Content-Length: 5".
Reply ok(std::string body = "{}") {
  return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
}

// Each test gets a fresh transport and a cancellable child of the background context, so
// cancelling ctx in one test affects no other.
class TransportTest : public ::testing::Test {
 protected:
  std::unique_ptr<Transport> t = newCurlTransport();
  CancelContext ctx = CancelContext::background().withCancel();
};

// The cases show each hyphen-separated word gets an upper-case first letter and lower-case rest,
// while keys containing a space or a non-ASCII byte come back unchanged.
TEST(HeaderTest, CanonicalNamesAndValues) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"content-type", "Content-Type"}, {"X-REQUEST-ID", "X-Request-Id"}, {"etag", "Etag"},
      {"www-authenticate", "Www-Authenticate"}, {"a b", "a b"}, {"ümlaut", "ümlaut"}, {"", ""},
  };
  for (const Case& tc : cases) EXPECT_EQ(canonicalHeaderKey(tc.in), tc.want) << tc.in;
  Header h;
  // Both spellings map to one canonical key; values keep insertion order and get returns the
  // first.
  h.add("set-cookie", "a");
  h.add("Set-Cookie", "b");
  EXPECT_EQ(h.get("SET-COOKIE"), "a");
  EXPECT_EQ(h.values("set-cookie"), (std::vector<std::string>{"a", "b"}));
  // set replaces every earlier value under the key.
  h.set("set-cookie", "c");
  EXPECT_EQ(h.values("Set-Cookie"), (std::vector<std::string>{"c"}));
  EXPECT_EQ(h.get("missing"), "");
}

TEST_F(TransportTest, SendsTheRequestAsGivenAndReadsTheWholeResponse) {
  // The body contains a NUL byte, so any handling as a C string would cut it to one byte.
  std::string body("b\0dy", 4);
  ScriptedServer srv([&](const std::string&) {
    // The interim 100 Continue head must be skipped so its header never reaches the response; the
    // folded X-Folded line must be joined with a single space.
    return Reply{"HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n"
                 "HTTP/1.1 201 Created\r\nx-request-id: req_1\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n"
                 "X-Folded: one\r\n two\r\nContent-Length: 4\r\n\r\n" + body};
  });
  Request req;
  req.method = "PUT";
  // The space in the path has to go out percent-encoded, as checked below.
  req.url = srv.url("/api/v1/x y?q=1");
  req.headers.set("Authorization", "Bearer tok");
  req.headers.set("Content-Type", "application/json");
  // An empty value must still produce a header line.
  req.headers.set("X-Empty", "");
  req.body = R"({"a":1})";
  auto r = t->roundTrip(req, ctx);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, body);
  EXPECT_EQ(r->headers.get("X-Request-Id"), "req_1");
  EXPECT_EQ(r->headers.values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(r->headers.get("X-Folded"), "one two");
  EXPECT_FALSE(r->headers.has("X-Interim"));

  std::string sent = srv.requests().at(0);
  EXPECT_TRUE(sent.starts_with("PUT /api/v1/x%20y?q=1 HTTP/1.1\r\n")) << sent;
  EXPECT_NE(sent.find("\r\nAuthorization: Bearer tok\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\r\nX-Empty:"), std::string::npos) << sent;
  // No Expect header means the body is sent with the head rather than after waiting for a 100
  // Continue.
  EXPECT_EQ(sent.find("Expect:"), std::string::npos) << sent;
  EXPECT_TRUE(sent.ends_with("\r\n\r\n{\"a\":1}")) << sent;
}

TEST_F(TransportTest, MethodsWithoutABody) {
  ScriptedServer srv([](const std::string& req) {
    // HEAD is answered with Content-Length 10 and no body; the client must not wait for those 10
    // bytes.
    if (req.starts_with("HEAD")) return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"};
    return ok();
  });
  for (const char* m : {"GET", "HEAD", "POST", "DELETE", "PATCH"}) {
    Request req;
    req.method = m;
    req.url = srv.url("/p");
    auto r = t->roundTrip(req, ctx);
    ASSERT_TRUE(r) << m << ": " << r.error().message();
    EXPECT_EQ(r->status, 200);
  }
  auto sent = srv.requests();
  ASSERT_EQ(sent.size(), 5u);
  // Indices follow the method list: 0 is GET, 1 HEAD and 3 DELETE.
  for (size_t i : {0, 1, 3}) {
    EXPECT_EQ(sent[i].find("Content-Length"), std::string::npos) << sent[i];
  }
  // POST and PATCH without a body still say how long it is, and no form type is invented.
  for (size_t i : {2, 4}) {
    EXPECT_NE(sent[i].find("Content-Length: 0\r\n"), std::string::npos) << sent[i];
    EXPECT_EQ(sent[i].find("Content-Type"), std::string::npos) << sent[i];
  }
  EXPECT_TRUE(sent[3].starts_with("DELETE /p HTTP/1.1"));
}

TEST_F(TransportTest, ConsecutiveRequestsShareOneConnection) {
  ScriptedServer srv([](const std::string&) { return ok(R"({"data":{}})"); });
  for (int i = 0; i < 20; i++) {
    Request req;
    req.url = srv.url("/n" + std::to_string(i));
    auto r = t->roundTrip(req, ctx);
    ASSERT_TRUE(r) << r.error().message();
  }
  // One accepted connection for 20 requests shows the kept-alive connection was reused every time.
  EXPECT_EQ(srv.connections(), 1);
}

TEST_F(TransportTest, ABodyLimitKeepsThatMuchAndAnswersAnyway) {
  ScriptedServer srv([](const std::string& req) {
    return ok(req.starts_with("POST /big") ? std::string(100000, 'x') : std::string("short"));
  });
  // The first two requests share a connection; the big body is cut at the limit, so that
  // connection is dropped and the third request opens a second one.
  for (const char* path : {"/small", "/big", "/small"}) {
    Request req;
    req.method = "POST";
    req.url = srv.url(path);
    req.body = "{}";
    // Against a 100000-byte answer, the response keeps the first 4096 bytes and still counts as a
    // success.
    req.bodyLimit = 4096;
    auto r = t->roundTrip(req, ctx);
    ASSERT_TRUE(r) << path << ": " << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, std::string(path) == "/big" ? std::string(4096, 'x') : std::string("short")) << path;
  }
  // A body read whole leaves the connection for the next request; one cut short does not.
  EXPECT_EQ(srv.connections(), 2);
}

TEST_F(TransportTest, AnnouncedLengthsNeitherDecideTheBodyNorTheMemory) {
  // 6 << 20 is 6291456 bytes.
  const std::string big(6 << 20, 'b');  // past the size at which room is made in huge pages
  struct Case {
    const char* path;
    std::string reply;
    std::optional<size_t> limit;
    std::optional<std::string> body;  // nothing: the exchange fails
    // When set, the error must match it; null accepts any failure.
    const Error* sentinel = nullptr;
  } cases[] = {
      // Read exactly as announced, in one piece of room.
      {"/exact", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big, {}, big},
      // Bytes past the announced length are not part of the body.
      {"/more", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello, and more", {}, "hello"},
      // Fewer bytes than announced: a broken answer, not a short body.
      {"/fewer", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort", {}, {}},
      // No length announced: the body grows as it comes, past any room made.
      {"/unannounced", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, {}, big},
      {"/chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", {}, "abcde"},
      // A claim past every limit: with a limit the claim is not believed (nor allocated),
      // without one the exchange ends at the head instead of reading toward the cap.
      {"/huge-limited", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\nConnection: close\r\n\r\n" +
                            std::string(5000, 'h'), 4096, std::string(4096, 'h')},
      {"/huge", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(MaxResponseBody + 1) + "\r\n\r\nh", {}, {},
       &ErrResponseTooLarge},
  };
  for (const Case& tc : cases) {
    // Each case gets its own server that closes after replying, so no case sees another's leftover
    // bytes.
    ScriptedServer srv([&](const std::string&) { return Reply{tc.reply, true}; });
    Request req;
    req.url = srv.url(tc.path);
    req.bodyLimit = tc.limit;
    auto r = t->roundTrip(req, ctx);
    if (!tc.body) {
      ASSERT_FALSE(r) << tc.path;
      if (tc.sentinel != nullptr) {
        EXPECT_TRUE(r.error().is(*tc.sentinel)) << tc.path << ": " << r.error().message();
      }
      continue;
    }
    ASSERT_TRUE(r) << tc.path << ": " << r.error().message();
    // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failing 6 MiB body out of the output; the
    // message shows only its size.
    EXPECT_TRUE(r->body == *tc.body) << tc.path << ": " << r->body.size() << " bytes";
  }
}

// A file of the given bytes, open for reading, removed when the test ends.
class TempFile {
 public:
  // mkstemp rewrites the XXXXXX in name in place, so path_ is copied after the call.
  explicit TempFile(std::string_view bytes) {
    char name[] = "/tmp/tb-transport-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    (void)!write(fd_, bytes.data(), bytes.size());
  }
  // The file is unlinked only here, so its descriptor and path stay valid for the whole test.
  ~TempFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

TEST_F(TransportTest, AStreamedBodyIsSentWholeByEveryExchange) {
  ScriptedServer srv([](const std::string&) { return ok(); });
  std::string content;
  // The pattern repeats every 251 bytes, a prime, so a piece that is shifted or sent twice changes
  // the bytes the server sees.
  for (int i = 0; i < 200000; i++) content += static_cast<char>(i * 7 % 251);
  TempFile file(content);
  Request req;
  req.method = "PUT";
  req.url = srv.url("/upload");
  // Literal bytes, then the file by descriptor with its size, then literal bytes; the expected
  // body is their concatenation.
  req.pieces = {{.bytes = "head\r\n"}, {.fd = file.fd(), .size = int64_t(content.size()), .name = "photo.jpg"},
                {.bytes = "\r\ntail"}};
  const std::string body = "head\r\n" + content + "\r\ntail";
  EXPECT_EQ(bodyBytes(req).value_or(""), body);
  // The same Request is sent twice, and the second exchange must send the file from its start
  // again.
  for (int i = 0; i < 2; i++) {
    auto r = t->roundTrip(req, ctx);
    ASSERT_TRUE(r) << r.error().message();
  }
  auto sent = srv.requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const std::string& one : sent) {
    EXPECT_TRUE(one.starts_with("PUT /upload HTTP/1.1\r\n"));
    // Content-Length is the sum of all pieces: 6 + 200000 + 6 = 200012.
    EXPECT_NE(one.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(one.ends_with("\r\n\r\n" + body)) << one.size();
  }
}

TEST_F(TransportTest, AFileThatChangesSizeIsNeverSentWhole) {
  ScriptedServer srv([](const std::string&) { return ok(); });
  const std::string content(300000, 'x');
  TempFile file(content);
  // The size the body was announced with, against the file's real size.
  const struct {
    int64_t announced;
    const char* says;
  } cases[] = {{100000, "photo.jpg grew while it was being sent"}, {400000, "photo.jpg shrank while it was being sent"}};
  for (const auto& tc : cases) {
    Request req;
    req.method = "POST";
    req.url = srv.url("/upload");
    req.pieces = {{.bytes = "head"}, {.fd = file.fd(), .size = tc.announced, .name = "photo.jpg"}, {.bytes = "tail"}};
    auto r = t->roundTrip(req, ctx);
    ASSERT_FALSE(r) << tc.announced;
    EXPECT_TRUE(r.error().is(ErrBodyFile)) << r.error().message();
    // The message starts with the piece's name and which way the size changed.
    EXPECT_TRUE(r.error().message().starts_with(tc.says)) << r.error().message();
  }
  // The server never saw a whole request: nothing it could take for the upload.
  EXPECT_TRUE(srv.requests().empty());
}

TEST_F(TransportTest, LoopbackRequestsBypassTheProxy) {
  ScriptedServer srv([](const std::string&) { return ok(); });
  // A proxy that does not exist; requests for this machine must not try it.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  Request req;
  req.url = srv.url("/direct");
  auto r = t->roundTrip(req, ctx);
  // Unset before the assertions, so a failing ASSERT cannot leave the variable set for later tests
  // in the process.
  unsetenv("http_proxy");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(srv.requests().size(), 1u);
}

TEST_F(TransportTest, RedirectsAreNotFollowed) {
  ScriptedServer srv([&](const std::string&) {
    return Reply{"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"};
  });
  Request req;
  req.url = srv.url("/x");
  auto r = t->roundTrip(req, ctx);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->headers.get("Location"), "/elsewhere");
  // A single recorded request shows the Location was never fetched.
  EXPECT_EQ(srv.requests().size(), 1u);
}

TEST_F(TransportTest, FailuresAreErrorsNotResponses) {
  // A connection closed before any answer, a broken status line, and a body cut short.
  ScriptedServer srv([](const std::string& req) {
    if (req.starts_with("GET /closed")) return Reply{"", true};
    if (req.starts_with("GET /garbage")) return Reply{"NOT HTTP AT ALL\r\n\r\n", true};
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", true};
  });
  for (const char* path : {"/closed", "/garbage", "/short"}) {
    Request req;
    req.url = srv.url(path);
    auto r = t->roundTrip(req, ctx);
    ASSERT_FALSE(r) << path << " gave " << r->status;
    EXPECT_TRUE(r.error().message().starts_with("Get \"" + req.url + "\": ")) << r.error().message();
  }
  // Nothing listens on port 1; only http and https are spoken.
  for (const char* url : {"http://127.0.0.1:1/x", "file:///etc/passwd", "ftp://127.0.0.1/x", "no-scheme"}) {
    Request req;
    req.url = url;
    auto r = t->roundTrip(req, ctx);
    ASSERT_FALSE(r) << url;
    // These fail in connecting or in the scheme, not as malformed requests, so they must not carry
    // ErrBadRequest.
    EXPECT_FALSE(r.error().is(ErrBadRequest)) << url;
  }
}

TEST_F(TransportTest, RequestsThatWouldBreakTheMessageAreRefused) {
  ScriptedServer srv([](const std::string&) { return ok(); });
  struct Case {
    const char* method;
    std::string url;
    const char* header;
    const char* value;
  } cases[] = {
      {"GE T", srv.url("/x"), "Accept", "a"},
      {"", srv.url("/x"), "Accept", "a"},
      {"GET", srv.url("/x\r\nX-Evil: 1"), "Accept", "a"},
      {"GET", srv.url("/x"), "Authorization", "Bearer k\r\nX-Evil: 1"},
      {"GET", srv.url("/x"), "Bad Name", "a"},
  };
  for (const Case& tc : cases) {
    Request req;
    req.method = tc.method;
    req.url = tc.url;
    // Each case breaks the message in one place: a method with a space or empty, CR LF in the URL
    // or a header value, or a space in a header name.
    req.headers.add(tc.header, tc.value);
    auto r = t->roundTrip(req, ctx);
    ASSERT_FALSE(r) << tc.method << " " << tc.url;
    EXPECT_TRUE(r.error().is(ErrBadRequest)) << r.error().message();
  }
  // Zero connections shows every request was refused before connecting.
  EXPECT_EQ(srv.connections(), 0);
}

TEST_F(TransportTest, TheTimeLimitCoversTheWholeExchange) {
  // The head arrives at once, the body never does.
  ScriptedServer srv([](const std::string&) { return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"}; });
  Request req;
  req.url = srv.url("/slow");
  req.timeout = 300ms;
  auto t0 = std::chrono::steady_clock::now();
  auto r = t->roundTrip(req, ctx);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrDeadlineExceeded)) << r.error().message();
  // The 5s ceiling fails a limit that covers only the wait for the head or for each read, since
  // the body never completes.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 5s);
}

TEST_F(TransportTest, CancellationEndsATransferAtOnce) {
  // Reply{} sends nothing and keeps the connection, so /held can end only through cancellation.
  ScriptedServer srv([](const std::string& req) { return req.starts_with("GET /held") ? Reply{} : ok(); });
  std::chrono::steady_clock::time_point cancelledAt;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    cancelledAt = std::chrono::steady_clock::now();
    ctx.cancel();
  });
  Request req;
  req.url = srv.url("/held");
  auto r = t->roundTrip(req, ctx);
  auto ended = std::chrono::steady_clock::now();
  // Joined before cancelledAt is read, since the canceller thread wrote it.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrCanceled)) << r.error().message();
  EXPECT_LT(ended - cancelledAt, 500ms);

  // The transport is usable afterwards, and a cancelled context sends nothing.
  CancelContext fresh = CancelContext::background();
  // req is reused with only its URL changed.
  req.url = srv.url("/after");
  EXPECT_TRUE(t->roundTrip(req, fresh));
  size_t before = srv.requests().size();
  // ctx is already cancelled, so this call must fail without any request reaching the server.
  EXPECT_FALSE(t->roundTrip(req, ctx));
  EXPECT_EQ(srv.requests().size(), before);
}


TEST_F(TransportTest, ThreadsShareTheTransportWithRequestsOnTheWireAtOnce) {
  ScriptedServer srv([](const std::string& req) {
    if (req.starts_with("GET /held")) return Reply{};  // never answered
    // Every request begins with "GET ", so the path starts at index 4 and runs to the next space;
    // echoing it lets each thread check it got its own answer.
    const std::string path = req.substr(4, req.find(' ', 4) - 4);
    return ok(path);
  });
  // Every answer reaches the thread that asked.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int n = 0; n < 8; n++) {
    threads.emplace_back([&, n] {
      for (int i = 0; i < 25; i++) {
        Request req;
        // 8 threads of 25 requests each: 200 requests through one transport.
        req.url = srv.url(sprintf("/t%d/%d", n, i));
        auto r = t->roundTrip(req, ctx);
        if (!r || r->body != sprintf("/t%d/%d", n, i)) wrong++;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  // Each thread has one request in flight at a time, so 200 requests over at most 8 connections
  // shows they were reused.
  EXPECT_LE(srv.connections(), 8);

  // Eight requests that are never answered are all on the wire together, and one
  // cancellation ends every one of them.
  threads.clear();
  std::atomic<int> cancelled{0};
  for (int n = 0; n < 8; n++) {
    threads.emplace_back([&, n] {
      Request req;
      req.url = srv.url(sprintf("/held%d", n));
      auto r = t->roundTrip(req, ctx);
      if (!r && r.error().is(ErrCanceled)) cancelled++;
    });
  }
  // Counts /held requests the server recorded; recording happens before the handler, so unanswered
  // requests count.
  auto held = [&] {
    int k = 0;
    for (const std::string& r : srv.requests()) k += r.starts_with("GET /held");
    return k;
  };
  // Waits up to 2000 × 5ms = 10s for all eight to arrive, so the cancellation hits requests
  // already on the wire.
  for (int i = 0; i < 2000 && held() < 8; i++) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(held(), 8);
  // All eight threads share ctx, so this one cancel must end every one of them.
  ctx.cancel();
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(cancelled, 8);
}

}  // namespace
}  // namespace tb::http

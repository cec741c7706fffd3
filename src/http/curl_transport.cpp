// The transport over libcurl's multi interface. libcurl is opened with dlopen on the
// first request and every function is looked up with dlsym, so the executable does not
// link it and offline commands start without loading it (nor the ~30 libraries it
// brings). One multi handle serves every request of the process: consecutive requests to
// one host reuse a connection from its cache, and requests made at the same time from
// several threads share one HTTP/2 connection where the server offers it (a few kept-alive
// HTTP/1.1 connections otherwise). Whichever caller finds nobody driving the multi handle
// drives it for everyone (curl_multi_perform, then curl_multi_poll) until its own exchange
// ends, then hands over; the others wait. The poll also watches the cancellation contexts'
// file descriptors, so a cancellation ends every exchange under it at once.
#define CURL_DISABLE_TYPECHECK 1
#define CURL_NO_OLDIES 1
#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/url.hpp"
#include "http/transport.hpp"

namespace tb::http {
namespace {

// The functions of libcurl that the transport uses, resolved at run time.
struct CurlLib {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_multi_setopt) multi_setopt;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

constexpr const char* LibraryName = "libcurl.so.4";
// The size of libcurl's buffer for a streamed body: the larger, the fewer reads.
constexpr long kUploadBuffer = 512L << 10;
// The size of libcurl's receive buffer. Its default, 16 KiB, costs a read and a poll
// for every 16 KiB of a large body; the buffer is only touched as far as reads fill it.
constexpr long kReceiveBuffer = 512L << 10;

Error noLibrary(std::string_view why) {
  return Error(tb::sprintf("could not load %s, the HTTPS library tamborel needs for network commands (%s); "
                       "install libcurl (on Debian and Ubuntu: apt install libcurl4)",
                       LibraryName, why),
               {ErrNoLibrary});
}

Result<const CurlLib*> loadOnce() {
  void* h = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = dlerror();
    return fail(noLibrary(why ? why : "not found"));
  }
  static CurlLib lib;
  bool ok = true;
  std::string missing;
  auto sym = [&](auto& fn, const char* name) {
    void* p = dlsym(h, name);
    if (p == nullptr) {
      ok = false;
      if (missing.empty()) missing = name;
    }
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
  };
  sym(lib.global_init, "curl_global_init");
  sym(lib.easy_init, "curl_easy_init");
  sym(lib.easy_setopt, "curl_easy_setopt");
  sym(lib.easy_getinfo, "curl_easy_getinfo");
  sym(lib.easy_reset, "curl_easy_reset");
  sym(lib.easy_cleanup, "curl_easy_cleanup");
  sym(lib.easy_strerror, "curl_easy_strerror");
  sym(lib.multi_init, "curl_multi_init");
  sym(lib.multi_add_handle, "curl_multi_add_handle");
  sym(lib.multi_remove_handle, "curl_multi_remove_handle");
  sym(lib.multi_perform, "curl_multi_perform");
  sym(lib.multi_poll, "curl_multi_poll");
  sym(lib.multi_info_read, "curl_multi_info_read");
  sym(lib.multi_cleanup, "curl_multi_cleanup");
  sym(lib.multi_strerror, "curl_multi_strerror");
  sym(lib.multi_setopt, "curl_multi_setopt");
  sym(lib.multi_wakeup, "curl_multi_wakeup");
  sym(lib.slist_append, "curl_slist_append");
  sym(lib.slist_free_all, "curl_slist_free_all");
  if (!ok) return fail(noLibrary(tb::sprintf("it has no %s; version 7.68 or later is needed", missing)));
  if (CURLcode rc = lib.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return fail(noLibrary(tb::sprintf("initialisation failed: %s", lib.easy_strerror(rc))));
  }
  return &lib;
}

// Loads libcurl the first time it is asked for; the outcome is kept for the process.
Result<const CurlLib*> curlLib() {
  static const Result<const CurlLib*> lib = loadOnce();
  return lib;
}

// "Get", "Post": the method as Go's url.Error names the operation.
std::string opName(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); i++) {
    if (op[i] >= 'A' && op[i] <= 'Z') op[i] = static_cast<char>(op[i] - 'A' + 'a');
  }
  return op;
}

// `Get "https://host/path": what went wrong`, wrapping `cause` when there is one.
Error exchangeError(const Request& req, std::string_view what, const Error* cause = nullptr) {
  std::string text = tb::sprintf("%s %q: %s", opName(req.method), req.url, what);
  if (cause == nullptr) return Error(std::move(text));
  return Error(std::move(text), {*cause});
}

// Percent-encodes the bytes that may not stand in a URL as they are (space, non-ASCII
// and a few symbols); escapes already present are kept.
std::string escapeURL(std::string_view url) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Whether the URL's host is this machine (localhost, 127.0.0.0/8, ::1). Such requests
// never go through a proxy, as with Go's ProxyFromEnvironment.
bool isLoopback(std::string_view url) {
  const URLHost u = splitURLHost(url);
  return !u.scheme.empty() && (isLoopbackHost(u.host) || u.host.ends_with(".localhost"));
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Room for `n` bytes in `body`. A large body is backed by huge pages where the system
// offers them on request: the first touch of each page is a fault, and a 100 MB body
// in 4 KiB pages spends more time in those faults than in everything else it costs.
// The advice reserves nothing: pages still come only as bytes arrive.
void makeRoom(std::string& body, size_t n) {
  body.reserve(n);
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kPage = 4096;
  if (body.capacity() < (size_t(4) << 20)) return;
  const auto from = (reinterpret_cast<uintptr_t>(body.data()) + kPage - 1) & ~(kPage - 1);
  const auto to = (reinterpret_cast<uintptr_t>(body.data()) + body.capacity()) & ~(kPage - 1);
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // advice only
#endif
}

// One exchange: what its callbacks fill in, what its easy handle points at, and how it
// ended. The fields under "set by the driver" change only under the transport's lock.
struct Transfer {
  Response* resp;
  std::optional<size_t> limit;  // the request's bodyLimit
  std::vector<std::pair<std::string, std::string>> fields;  // header lines as received
  bool tooLarge = false;
  bool cutShort = false;        // the body reached `limit`; the rest was not read
  bool head = false;            // a HEAD request: an announced length has no body behind it
  CURL* easy = nullptr;
  std::string url;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
  const CancelContext* ctx = nullptr;
  // Set by the driver.
  bool done = false;
  CURLcode result = CURLE_OK;
  std::optional<Error> stopped;  // ended by a cancellation or a failing multi handle
};

// An announced Content-Length: its digits, saturating; nothing when it is not a number.
std::optional<uint64_t> announcedLength(std::string_view v) {
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char ch : v) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n * 10 + uint64_t(ch - '0');
  }
  return n;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->fields.clear();  // a new status line: an interim (1xx) response's fields are dropped
  } else if (line.starts_with(" ") || line.starts_with("\t")) {
    std::string_view more = trimSpace(line);
    if (!t->fields.empty() && !more.empty()) t->fields.back().second += " " + std::string(more);
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    t->fields.emplace_back(std::string(line.substr(0, colon)), std::string(trimSpace(line.substr(colon + 1))));
    // A body of announced length is read into room made for it at once, rather than
    // growing (and for a moment existing twice) as it arrives. The room is never more
    // than the body may grow to, whatever the server claims; a claim past the cap ends
    // the exchange here, before any of that body is read.
    if (!t->head && canonicalHeaderKey(t->fields.back().first) == "Content-Length") {
      if (auto len = announcedLength(t->fields.back().second)) {
        if (t->limit) {
          makeRoom(t->resp->body, size_t(std::min<uint64_t>(*len, *t->limit)));
        } else if (*len > MaxResponseBody) {
          t->tooLarge = true;
          return 0;  // aborts the transfer with CURLE_WRITE_ERROR
        } else {
          makeRoom(t->resp->body, size_t(*len));
        }
      }
    }
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string& body = t->resp->body;
  size_t len = size * n;
  if (t->limit && body.size() + len >= *t->limit) {
    body.append(data, *t->limit - body.size());
    t->cutShort = true;
    return 0;  // ends the transfer; the exchange still counts as answered
  }
  if (body.size() + len > MaxResponseBody) {
    t->tooLarge = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  // Past the room made (no length was announced, or more came than was): the usual
  // doubling, up to the cap.
  if (body.size() + len > body.capacity()) {
    makeRoom(body, std::min(MaxResponseBody, std::max(body.size() + len, 2 * body.capacity())));
  }
  body.append(data, len);
  return len;
}

// The request body as libcurl reads it: the pieces one after another, files read
// straight into libcurl's buffer. Rewound to any offset when libcurl sends again (on a
// kept-alive connection that turned out closed, say).
struct Upload {
  const std::vector<BodyPiece>* pieces;
  size_t piece = 0;    // the piece being sent
  int64_t offset = 0;  // how much of it is sent
  std::optional<Error> failure;
};

size_t onRead(char* buf, size_t size, size_t n, void* user) {
  auto* u = static_cast<Upload*>(user);
  const size_t room = size * n;
  size_t filled = 0;
  while (filled < room && u->piece < u->pieces->size()) {
    const BodyPiece& p = (*u->pieces)[u->piece];
    const int64_t total = p.fd >= 0 ? p.size : int64_t(p.bytes.size());
    if (u->offset < total) {
      const size_t want = size_t(std::min<int64_t>(int64_t(room - filled), total - u->offset));
      if (p.fd < 0) {
        std::memcpy(buf + filled, p.bytes.data() + u->offset, want);
        filled += want;
        u->offset += int64_t(want);
      } else {
        ssize_t got = ::pread(p.fd, buf + filled, want, off_t(u->offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          u->failure = Error(got == 0 ? sprintf("%s shrank while it was being sent (it had %d bytes when the upload "
                                                "began, and ends after %d)",
                                                p.name, p.size, u->offset)
                                      : sprintf("could not read %s: %s", p.name, std::strerror(errno)),
                             {ErrBodyFile});
          return CURL_READFUNC_ABORT;
        }
        filled += size_t(got);
        u->offset += got;
      }
    }
    if (u->offset < total) continue;
    // A file must end where it was measured. This is asked before its last bytes go to
    // libcurl, which reads no further once the announced length is out: a file that
    // grew must fail the request while the body is still incomplete.
    if (p.fd >= 0) {
      char extra;
      ssize_t got;
      do got = ::pread(p.fd, &extra, 1, off_t(total));
      while (got < 0 && errno == EINTR);
      if (got != 0) {
        u->failure = Error(got > 0 ? sprintf("%s grew while it was being sent (it had %d bytes when the upload began)",
                                             p.name, p.size)
                                   : sprintf("could not read %s: %s", p.name, std::strerror(errno)),
                           {ErrBodyFile});
        return CURL_READFUNC_ABORT;
      }
    }
    u->piece++;
    u->offset = 0;
  }
  return filled;
}

int onSeek(void* user, curl_off_t offset, int origin) {
  auto* u = static_cast<Upload*>(user);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  u->piece = 0;
  u->offset = 0;
  for (const BodyPiece& p : *u->pieces) {
    const int64_t total = p.fd >= 0 ? p.size : int64_t(p.bytes.size());
    if (offset < total) break;
    offset -= total;
    u->piece++;
  }
  u->offset = offset;
  return CURL_SEEKFUNC_OK;
}

// The trust store named by SSL_CERT_FILE and SSL_CERT_DIR, the variables OpenSSL and Go
// read, replacing the system's for this process; nothing when they are not set.
struct TrustStore {
  std::string file;
  std::string dir;
};
const TrustStore& trustStore() {
  static const TrustStore ts = [] {
    TrustStore t;
    if (const char* f = std::getenv("SSL_CERT_FILE"); f != nullptr) t.file = f;
    if (const char* d = std::getenv("SSL_CERT_DIR"); d != nullptr) t.dir = d;
    return t;
  }();
  return ts;
}

// Every option of one request's easy handle: the URL, the method and body, the headers,
// the time limit and the callbacks; a body in pieces is read through `upload`. False when the header list cannot be built.
bool setUp(const CurlLib& c, const Request& req, Transfer& t, Upload& upload) {
  CURL* e = t.easy;
  t.url = escapeURL(req.url);
  c.easy_setopt(e, CURLOPT_URL, t.url.c_str());
  c.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
  c.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  c.easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (c.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) {
    // libcurl before 7.85 knows only the bit mask (option 181).
    c.easy_setopt(e, static_cast<CURLoption>(CURLOPTTYPE_LONG + 181), long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  }
  c.easy_setopt(e, CURLOPT_USERAGENT, "tamborel");
  if (isLoopback(req.url)) c.easy_setopt(e, CURLOPT_PROXY, "");
  // A request started while another one is still setting up the connection waits to
  // learn whether it can share it (HTTP/2) instead of opening a connection of its own.
  c.easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  if (const TrustStore& ts = trustStore(); !ts.file.empty() || !ts.dir.empty()) {
    if (!ts.file.empty()) c.easy_setopt(e, CURLOPT_CAINFO, ts.file.c_str());
    if (!ts.dir.empty()) c.easy_setopt(e, CURLOPT_CAPATH, ts.dir.c_str());
  }
  if (req.timeout > Duration::zero()) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(req.timeout).count();
    c.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min<int64_t>(ms, 0x7fffffff)));
  }
  c.easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
  c.easy_setopt(e, CURLOPT_HEADERDATA, &t);
  c.easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
  c.easy_setopt(e, CURLOPT_WRITEDATA, &t);
  c.easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);

  // Method and body. POST, PUT and PATCH without a body still say Content-Length: 0.
  const std::string& m = req.method;
  static const std::string empty;
  const std::string* body = req.body ? &*req.body : nullptr;
  if (body == nullptr && (m == "POST" || m == "PUT" || m == "PATCH")) body = &empty;
  if (!req.pieces.empty()) {
    curl_off_t total = 0;
    for (const BodyPiece& p : req.pieces) total += p.fd >= 0 ? p.size : curl_off_t(p.bytes.size());
    c.easy_setopt(e, CURLOPT_POST, 1L);
    c.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, total);
    c.easy_setopt(e, CURLOPT_READFUNCTION, &onRead);
    c.easy_setopt(e, CURLOPT_READDATA, &upload);
    c.easy_setopt(e, CURLOPT_SEEKFUNCTION, &onSeek);
    c.easy_setopt(e, CURLOPT_SEEKDATA, &upload);
    c.easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
    if (m != "POST") c.easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (body != nullptr) {
    c.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    c.easy_setopt(e, CURLOPT_POSTFIELDS, body->data());
    if (m != "POST") c.easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "GET") {
    c.easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    c.easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    c.easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  // Header lines; "Name;" sends an empty value, "Name:" removes one of curl's own.
  bool ok = true;
  auto append = [&](const std::string& line) {
    curl_slist* next = c.slist_append(t.headers, line.c_str());
    if (next == nullptr) ok = false;
    else t.headers = next;
  };
  for (const auto& [name, values] : req.headers.all()) {
    for (const std::string& v : values) append(v.empty() ? name + ";" : name + ": " + v);
  }
  if (!req.headers.has("Content-Type")) append("Content-Type:");
  append("Expect:");
  if (!ok) return false;
  c.easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
  return true;
}

// The most connections kept to one host, and so the most HTTP/1.1 requests on the wire
// at once; over HTTP/2 the requests share one connection.
constexpr long MaxHostConnections = 64;

class CurlTransport final : public Transport {
 public:
  ~CurlTransport() override {
    auto lib = curlLib();
    if (!lib) return;
    for (CURL* e : idle_) (*lib)->easy_cleanup(e);
    if (multi_ != nullptr) (*lib)->multi_cleanup(multi_);
  }

  Result<Response> roundTrip(const Request& req, const CancelContext& ctx) override {
    if (auto ok = validateRequest(req); !ok) return fail(ok.error());
    std::string scheme = req.url.substr(0, req.url.find("://"));
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (req.url.find("://") == std::string::npos || (scheme != "http" && scheme != "https")) {
      return fail(exchangeError(req, tb::sprintf("unsupported protocol scheme %q",
                                                 req.url.find("://") == std::string::npos ? "" : scheme)));
    }
    auto lib = curlLib();
    if (!lib) return fail(lib.error());
    if (auto e = ctx.err()) return fail(exchangeError(req, e->message(), &*e));
    const CurlLib& c = **lib;

    Response resp;
    Transfer t{&resp, req.bodyLimit};
    t.ctx = &ctx;
    t.head = req.method == "HEAD";
    Upload upload{&req.pieces, 0, 0, std::nullopt};
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (multi_ == nullptr && (multi_ = c.multi_init()) != nullptr) {
        c.multi_setopt(multi_, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
        c.multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, MaxHostConnections);
        c.multi_setopt(multi_, CURLMOPT_MAXCONNECTS, MaxHostConnections);
      }
      if (!idle_.empty()) {
        t.easy = idle_.back();
        idle_.pop_back();
      }
    }
    if (t.easy == nullptr) t.easy = c.easy_init();
    struct Release {
      CurlTransport& self;
      const CurlLib& c;
      Transfer& t;
      ~Release() {
        if (t.easy == nullptr) return;
        c.easy_reset(t.easy);  // drops every pointer into `t`; the connections stay cached
        c.slist_free_all(t.headers);
        std::lock_guard<std::mutex> lock(self.mu_);
        self.idle_.push_back(t.easy);
      }
    } release{*this, c, t};
    if (t.easy == nullptr || multi_ == nullptr) return fail(exchangeError(req, "libcurl could not start a transfer"));
    if (!setUp(c, req, t, upload)) return fail(exchangeError(req, "out of memory"));

    run(c, t);

    if (t.stopped) {
      if (auto err = ctx.err()) return fail(exchangeError(req, err->message(), &*err));
      return fail(exchangeError(req, t.stopped->message()));
    }
    CURLcode result = t.result;
    if (result != CURLE_OK && !(t.cutShort && result == CURLE_WRITE_ERROR)) {
      if (upload.failure) return fail(*upload.failure);
      if (t.tooLarge) {
        return fail(exchangeError(req, tb::sprintf("the response body is larger than %d MiB", MaxResponseBody >> 20),
                                  &ErrResponseTooLarge));
      }
      if (result == CURLE_OPERATION_TIMEDOUT) {
        return fail(exchangeError(req, tb::sprintf("no complete response within %v", req.timeout), &ErrDeadlineExceeded));
      }
      std::string what = t.errbuf[0] != 0 ? std::string(trimSpace(t.errbuf)) : c.easy_strerror(result);
      return fail(exchangeError(req, what));
    }
    long status = 0;
    c.easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100 || status > 999) return fail(exchangeError(req, "malformed HTTP response"));
    resp.status = static_cast<int>(status);
    for (auto& [name, value] : t.fields) resp.headers.add(name, std::move(value));
    return resp;
  }

 private:
  // Hands `t` to the multi handle and returns once it has ended. The caller drives the
  // multi handle itself whenever nobody else is, so a lone request runs on its own
  // thread exactly as a synchronous exchange would.
  void run(const CurlLib& c, Transfer& t) {
    std::unique_lock<std::mutex> lock(mu_);
    queued_.push_back(&t);
    if (driving_) c.multi_wakeup(multi_);
    while (!t.done) {
      if (driving_) {
        cv_.wait(lock);
        continue;
      }
      driving_ = true;
      driveOnce(c, lock);
      driving_ = false;
      cv_.notify_all();
    }
  }

  // Ends `t` (under the lock): out of the multi handle, its owner free to go.
  void settle(const CurlLib& c, Transfer* t) {
    c.multi_remove_handle(multi_, t->easy);
    t->done = true;
    active_.erase(std::find(active_.begin(), active_.end(), t));
  }

  // Ends every active transfer whose context is done.
  void endCancelled(const CurlLib& c) {
    std::vector<Transfer*> ended;
    for (Transfer* t : active_) {
      if (auto err = t->ctx->err()) {
        t->stopped = *err;
        ended.push_back(t);
      }
    }
    for (Transfer* t : ended) settle(c, t);
  }

  // One round of the multi handle, entered and left with the lock held: the waiting
  // transfers join, libcurl moves every transfer on, and those that ended are settled.
  // It waits (unlocked) for network activity, a new transfer or a cancellation when
  // nothing ended.
  void driveOnce(const CurlLib& c, std::unique_lock<std::mutex>& lock) {
    for (Transfer* q : queued_) {
      if (CURLMcode mc = c.multi_add_handle(multi_, q->easy); mc != CURLM_OK) {
        q->stopped = Error(c.multi_strerror(mc));
        q->done = true;
      } else {
        active_.push_back(q);
      }
    }
    queued_.clear();
    endCancelled(c);
    if (active_.empty()) return;
    std::vector<curl_waitfd> fds;
    for (Transfer* t : active_) {
      int fd = t->ctx->doneFd();
      bool seen = fd < 0;
      for (const curl_waitfd& w : fds) seen = seen || w.fd == fd;
      if (!seen) fds.push_back(curl_waitfd{fd, CURL_WAIT_POLLIN, 0});
    }

    lock.unlock();
    int running = 0;
    CURLMcode mc = c.multi_perform(multi_, &running);
    std::vector<std::pair<CURL*, CURLcode>> finished;
    int left = 0;
    while (CURLMsg* msg = c.multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE) finished.emplace_back(msg->easy_handle, msg->data.result);
    }
    // The wait also ends at least once a second to look at the contexts, in case one
    // has no descriptor to watch.
    if (mc == CURLM_OK && finished.empty()) {
      mc = c.multi_poll(multi_, fds.data(), static_cast<unsigned>(fds.size()), 1000, nullptr);
    }
    lock.lock();

    for (auto [easy, rc] : finished) {
      for (Transfer* t : active_) {
        if (t->easy != easy) continue;
        t->result = rc;
        settle(c, t);
        break;
      }
    }
    if (mc != CURLM_OK) {
      while (!active_.empty()) {
        active_.back()->stopped = Error(c.multi_strerror(mc));
        settle(c, active_.back());
      }
    }
    endCancelled(c);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  CURLM* multi_ = nullptr;
  bool driving_ = false;               // a caller is inside driveOnce
  std::vector<Transfer*> queued_;      // waiting to join the multi handle
  std::vector<Transfer*> active_;      // in the multi handle
  std::vector<CURL*> idle_;            // easy handles free for the next request
};

}  // namespace

Transport& systemTransport() {
  // Never destroyed: at exit the TLS library may already be gone, and the kernel closes
  // the sockets anyway.
  static Transport* t = new CurlTransport();
  return *t;
}

std::unique_ptr<Transport> newCurlTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace tb::http

#include "server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "base/time.hpp"

namespace emu {

namespace {

constexpr size_t kMaxWorkers = 256;
constexpr size_t kMaxBody = size_t(256) << 20;  // the tool reads answers up to this size too; the benchmarks queue 100 MB bodies

// Runs each accepted connection on a worker thread, starting another worker when
// none is free, so that idle keep-alive connections never starve new ones. Every
// enqueued task is one accepted TCP connection, which is what it counts.
class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(Emulator& emu) : emu_(emu) {}

  void enqueue(std::function<void()> fn) override {
    emu_.connectionOpened();
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && workers_.size() < kMaxWorkers) workers_.emplace_back([this] { work(); });
    cv_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : workers_) t.join();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      idle_++;
      cv_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
      idle_--;
      if (jobs_.empty()) return;
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  Emulator& emu_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;  // only touched under mu_, or after stopping_
  size_t idle_ = 0;
  bool stopping_ = false;
};

int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// Calls `fn(fd, localPort, peerPort)` for each connected TCP socket of this process.
void eachConnectedSocket(const std::function<bool(int, int, int)>& fn) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  const int skip = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (*e->d_name == '\0' || *end != '\0' || fd == skip) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (!fn(static_cast<int>(fd), portOf(local), portOf(peer))) break;
  }
  closedir(dir);
}

// The socket of the connection that carried `req`, or -1.
int socketOf(const httplib::Request& req) {
  int found = -1;
  eachConnectedSocket([&](int fd, int local, int peer) {
    if (local != req.local_port || peer != req.remote_port) return true;
    found = fd;
    return false;
  });
  return found;
}

// True when the client closed its end (or the socket failed).
bool peerGone(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// cpp-httplib parses form and multipart bodies itself (and refuses forms over 8 KiB);
// the emulator wants every body as it was sent, so such a request's content type is
// parked under this name until the body has been read.
constexpr const char* kParkedContentType = "X-Emulator-Parked-Content-Type";

bool isPseudoHeader(const std::string& name) {
  // cpp-httplib files the connection's addresses among the request headers.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT" ||
         name == kParkedContentType;
}

void parkContentType(httplib::Request& req) {
  const std::string type = req.get_header_value("Content-Type");
  if (!type.starts_with("multipart/form-data") && !type.starts_with("application/x-www-form-urlencoded")) return;
  req.headers.erase("Content-Type");
  req.headers.emplace("Content-Type", "application/octet-stream");
  req.headers.emplace(kParkedContentType, type);
}

Request toRequest(const httplib::Request& in) {
  Request r;
  r.method = in.method;
  const std::string& target = in.target.empty() || in.target[0] != '/' ? in.path : in.target;
  const size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.query = target.substr(q + 1);
  const std::string parked = in.get_header_value(kParkedContentType);
  for (const auto& [k, v] : in.headers) {
    if (isPseudoHeader(k)) continue;
    r.headers.emplace_back(k, !parked.empty() && equalsIgnoreCase(k, "Content-Type") ? parked : v);
  }
  for (const auto& [k, v] : in.params) r.params.emplace_back(k, v);
  r.body = in.body;
  return r;
}

Response fromFault(const Fault& f) {
  Response r;
  r.status = *f.status;
  if (f.padding > 0) {
    r.body.reserve(f.padding + f.body.size());
    r.body.assign(f.padding, ' ');
  }
  r.body += f.body;
  for (const auto& [k, v] : f.headers) {
    // Framing stays the server's business.
    if (equalsIgnoreCase(k, "Content-Length") || equalsIgnoreCase(k, "Transfer-Encoding") ||
        equalsIgnoreCase(k, "Connection"))
      continue;
    if (equalsIgnoreCase(k, "Content-Type")) r.contentType = v;
    else r.setHeader(k, v);
  }
  return r;
}

void stamp(httplib::Response& out, const std::string& requestId, bool date = true) {
  out.set_header("X-Request-Id", requestId);
  if (date) out.set_header("Date", tb::formatHTTPDate(tb::Time::fromSystem(std::chrono::system_clock::now())));
}

}  // namespace

HttpServer::HttpServer(Emulator& emu, bool verbose) : emu_(emu), verbose_(verbose), svr_(new httplib::Server) {
  svr_->new_task_queue = [this] { return new ConnectionPool(emu_); };
  svr_->set_keep_alive_max_count(1000000);
  svr_->set_tcp_nodelay(true);  // headers and body go out in two writes
  svr_->set_payload_max_length(kMaxBody);
  const httplib::Server::Handler handler = [this](const httplib::Request& in, httplib::Response& out) {
    handle(in, out);
  };
  svr_->Get(".*", handler);  // HEAD too
  svr_->Post(".*", handler);
  svr_->Put(".*", handler);
  svr_->Patch(".*", handler);
  svr_->Delete(".*", handler);
  svr_->Options(".*", handler);
  svr_->set_pre_routing_handler([](const httplib::Request& in, httplib::Response&) {
    // The request object is the server's own, non-const one, passed on as const.
    auto& req = const_cast<httplib::Request&>(in);
    parkContentType(req);
    // A request that announces no body (no length, not chunked) has an empty one,
    // rather than being refused as malformed.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
      req.headers.emplace("Content-Length", "0");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Answers that cpp-httplib makes itself (a malformed request, a body over the
  // limit) get the error envelope too.
  svr_->set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request&, httplib::Response& out) {
        if (out.has_header("X-Request-Id")) return httplib::Server::HandlerResponse::Unhandled;
        Response r = out.status == 413   ? errorResponse(413, "payload_too_large", "the request body is too large")
                     : out.status == 404 ? errorResponse(404, "not_found", "no such endpoint")
                                         : errorResponse(out.status, "bad_request", "the request is malformed");
        out.set_content(r.body, r.contentType);
        stamp(out, emu_.nextRequestId());
        return httplib::Server::HandlerResponse::Handled;
      }));
  svr_->set_exception_handler([this](const httplib::Request&, httplib::Response& out, std::exception_ptr) {
    Response r = errorResponse(500, "internal", "the emulator failed on this request");
    out.status = 500;
    out.set_content(r.body, r.contentType);
    stamp(out, emu_.nextRequestId());
  });
}

HttpServer::~HttpServer() = default;

tb::Result<int> HttpServer::bind(const std::string& host, int port) {
  if (port == 0) {
    port_ = svr_->bind_to_any_port(host);
    if (port_ <= 0) return tb::fail("could not listen on " + host);
  } else {
    if (!svr_->bind_to_port(host, port)) return tb::fail("could not listen on " + host + ":" + std::to_string(port));
    port_ = port;
  }
  return port_;
}

bool HttpServer::run() { return svr_->listen_after_bind(); }

void HttpServer::stop() {
  svr_->stop();
  eachConnectedSocket([&](int fd, int local, int) {
    if (local == port_) ::shutdown(fd, SHUT_RDWR);
    return true;
  });
}

void HttpServer::handle(const httplib::Request& in, httplib::Response& out) {
  const Request req = toRequest(in);
  Response resp;
  if (Emulator::isControlPath(req.path)) {
    resp = emu_.control(req);
  } else if (auto fault = emu_.arrive(req)) {
    int fd = -1;
    if (fault->delayMs > 0) {
      fd = socketOf(in);
      if (!emu_.hold(std::chrono::milliseconds(fault->delayMs), [fd] { return peerGone(fd); })) {
        // Shutting down, or nobody is waiting any more: close without an answer.
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        out.status = 503;
        return;
      }
    }
    if (fault->drop) {
      if (fd < 0) fd = socketOf(in);
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
      out.status = 503;
      if (verbose_) std::fprintf(stderr, "%s %s -> dropped\n", req.method.c_str(), in.target.c_str());
      return;
    }
    resp = fault->status ? fromFault(*fault) : emu_.serve(req);
  } else {
    resp = emu_.serve(req);
  }
  out.status = resp.status;
  // A Date of the answer's own (a scripted clock) replaces the server's; a scripted
  // answer may also ask for none at all.
  bool date = true;
  for (const auto& [k, v] : resp.headers) {
    if (equalsIgnoreCase(k, "X-Emulator-Omit-Date") || equalsIgnoreCase(k, "Date")) date = false;
    if (!equalsIgnoreCase(k, "X-Emulator-Omit-Date")) out.set_header(k, v);
  }
  out.set_content(resp.body, resp.contentType);
  stamp(out, emu_.nextRequestId(), date);
  if (verbose_ && !Emulator::isControlPath(req.path))
    std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), in.target.c_str(), resp.status);
}

}  // namespace emu

// The store's HTTP API as the tool sees it: /health and the endpoints under /api/v1,
// with bearer keys and scopes, idempotency keys, cursor pages and update-time
// preconditions. Not thread-safe: the caller holds the emulator's lock.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "exchange.hpp"
#include "state.hpp"

namespace emu {

// The first answer to each idempotency key, so that a retried write is answered
// the same way without being applied twice.
class IdempotencyCache {
 public:
  struct Entry {
    std::string fingerprint;  // method, path and body of the first request
    Response response;
  };

  const Entry* find(const std::string& key) const;
  void put(const std::string& key, Entry entry);
  void clear();

 private:
  static constexpr size_t kMaxEntries = 10000;  // oldest dropped first
  std::map<std::string, Entry> entries_;
  std::deque<std::string> order_;
};

// Where the API is served from: named in /health.
inline constexpr const char* kRevision = "emulator";

Response serveApi(State& state, IdempotencyCache& cache, const Request& req);

// A page of `items` chosen by the request's `limit` (default 50, at most 250) and `after`.
Response pageOf(const Request& req, std::vector<tb::json::Value> items);

}  // namespace emu

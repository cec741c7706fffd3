// The emulator's shared state and everything that is not HTTP plumbing: the store
// and its seed, the request log, scripted faults, the idempotency cache and the
// control API under /_emulator/. One mutex guards all of it; the server calls in
// from many threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "api.hpp"
#include "exchange.hpp"
#include "state.hpp"

namespace emu {

// One scripted answer, consumed by one matching request.
struct Fault {
  std::optional<int> status;  // nothing: answer normally (after the delay)
  HeaderList headers;
  std::string body;
  int64_t delayMs = 0;
  bool drop = false;  // close the connection without answering
  size_t padding = 0;  // spaces sent before the body
  int64_t repeat = 1;  // how many requests it answers before the next one is used
};

inline constexpr std::string_view kControlPrefix = "/_emulator/";

class Emulator {
 public:
  // `seed` is what /_emulator/reset goes back to; `state` was loaded from it.
  Emulator(tb::json::Value seed, State state);

  static bool isControlPath(std::string_view path);

  // The control API.
  Response control(const Request& req);

  // Records an API request in the log and takes the scripted answer queued for
  // its method and path, if any.
  std::optional<Fault> arrive(const Request& req);
  // Answers an API request from the store.
  Response serve(const Request& req);

  // Waits `delay`; false when the emulator began to shut down or `clientGone`
  // answered true first (it is asked every few milliseconds).
  bool hold(std::chrono::milliseconds delay, const std::function<bool()>& clientGone);
  void beginShutdown();

  void connectionOpened() { connections_++; }
  std::string nextRequestId();

 private:
  Response reset();
  Response loadState(const Request& req);
  Response addFaults(const Request& req);

  std::mutex mu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  tb::json::Value seed_;
  State state_;
  IdempotencyCache idempotency_;
  std::deque<tb::json::Value> log_;
  std::map<std::pair<std::string, std::string>, std::deque<Fault>> faults_;
  std::atomic<uint64_t> connections_{0};
  std::atomic<uint64_t> requestIds_{0};
};

}  // namespace emu

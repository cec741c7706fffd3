// A progress meter for commands that send or read many items: one line on standard
// error, "Pushing templates  120 of 500  41.3/s", redrawn at most ten times a second
// and erased when the work ends. It is for a person only: it draws nothing unless
// standard error is a terminal, --json is off, NO_COLOR is unset (or empty) and TERM is
// not "dumb", so scripts see the same bytes with or without it.
//
//   Progress progress(ctx, asJSON, "Pushing templates");
//   progress.start(templates.size());
//   for (...) { send(...); progress.step(); }
//   progress.end();  // or let it go out of scope
//
// Every member is safe to call from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/time.hpp"
#include "cmdutil/context.hpp"

namespace tb {
namespace api {
class Client;
}

class Progress {
 public:
  enum class Unit { Items, Bytes };

  Progress(const Context& ctx, bool asJSON, std::string what, Unit unit = Unit::Items);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Whether this meter draws at all.
  bool on() const { return line_ != nullptr; }

  // Begins (or begins again, counting from 0) with `total` items or bytes to go, 0 when
  // not known; `what` names the work from now on when given.
  void start(uint64_t total = 0, std::string_view what = {});
  // Counts the items of every page of a list that `client` reads, until this meter goes.
  void follow(api::Client& client);
  // Counts `n` more items done, or more bytes moved.
  void step(uint64_t n = 1);
  void add(uint64_t bytes) { step(bytes); }
  // Erases the line; later calls draw nothing.
  void end();

 private:
  void draw(bool force);
  std::string text(const Time& now) const;

  StatusLine* line_ = nullptr;
  api::Client* followed_ = nullptr;
  std::function<Time()> now_;
  std::string what_;
  Unit unit_;
  std::atomic<uint64_t> done_{0};
  std::atomic<uint64_t> total_{0};
  std::mutex mu_;  // guards what follows and the drawing itself
  Time started_;
  Time lastDraw_;
  bool drawn_ = false;
  bool ended_ = false;
};

}  // namespace tb

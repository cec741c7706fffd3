/*
 * Draws one status line for long work. The constructor decides once whether to draw, keeping the
 * status line and the clock only when drawing is wanted, and every later member returns at once
 * while line_ is null. Counts go into atomics without the lock; the mutex guards the text, the
 * timing and the drawing itself. Plain steps only try the lock, so threads stepping together skip
 * the terminal instead of queueing on it. end sets ended_ under the same lock, so no draw follows
 * the erase.
 */
#include "cmdutil/progress.hpp"

#include "api/client.hpp"
#include "base/files.hpp"
#include "base/format.hpp"

namespace tb {
namespace {

constexpr Duration kRedrawEvery = std::chrono::milliseconds(100);

bool wanted(const Context& ctx, bool asJSON) {
  if (asJSON || !ctx.stderrIsTerminal || ctx.statusLine == nullptr) return false;
  // Any non-empty NO_COLOR turns the meter off.
  if (!ctx.env("NO_COLOR").empty()) return false;
  return ctx.env("TERM") != "dumb";
}

std::string amount(uint64_t n, Progress::Unit unit) {
  return unit == Progress::Unit::Bytes ? byteSize(n) : sprintf("%d", n);
}

}  // namespace

Progress::Progress(const Context& ctx, bool asJSON, std::string what, Unit unit)
    : what_(std::move(what)), unit_(unit) {
  if (!wanted(ctx, asJSON)) return;
  line_ = ctx.statusLine;
  now_ = ctx.now;
}

Progress::~Progress() {
  end();
  // Clears the client's page callback, which captures this meter, so that the client cannot call
  // back into it after it is gone.
  if (followed_ != nullptr) followed_->onPage = nullptr;
}

void Progress::follow(api::Client& client) {
  if (line_ == nullptr) return;
  followed_ = &client;
  client.onPage = [this](size_t items) { step(items); };
}

void Progress::start(uint64_t total, std::string_view what) {
  if (line_ == nullptr) return;
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    if (!what.empty()) what_ = what;
    total_ = total;
    done_ = 0;
    // The rate is measured from this start, so starting again resets it along with the count.
    started_ = now_();
  }
  draw(true);
}

void Progress::step(uint64_t n) {
  if (line_ == nullptr) return;
  done_.fetch_add(n, std::memory_order_relaxed);
  draw(false);
}

void Progress::end() {
  if (line_ == nullptr) return;
  std::lock_guard lock(mu_);
  if (ended_) return;
  ended_ = true;
  if (drawn_) line_->clear();
}

void Progress::draw(bool force) {
  // A thread that finds another one drawing leaves the drawing to it.
  std::unique_lock lock(mu_, std::defer_lock);
  if (force) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;
  }
  if (ended_) return;
  Time now = now_();
  // Forced draws ignore the throttle; other draws are dropped within 100 ms of the last one.
  if (!force && drawn_ && now.sub(lastDraw_) < kRedrawEvery) return;
  lastDraw_ = now;
  drawn_ = true;
  line_->show(text(now));
}

std::string Progress::text(const Time& now) const {
  uint64_t done = done_.load(std::memory_order_relaxed);
  uint64_t total = total_.load(std::memory_order_relaxed);
  std::string out = what_ + "  " + amount(done, unit_);
  if (total > 0) out += " of " + amount(total, unit_);
  double seconds = std::chrono::duration<double>(now.sub(started_)).count();
  // For example, 124 items after 3 seconds show "  41.3/s"; no rate appears before 0.2 s or while
  // nothing is done.
  if (seconds >= 0.2 && done > 0) {
    double rate = static_cast<double>(done) / seconds;
    out += unit_ == Unit::Bytes ? "  " + byteSize(static_cast<uint64_t>(rate)) + "/s" : sprintf("  %.1f/s", rate);
  }
  return out;
}

}  // namespace tb

/*
 * Runs the loop that the header declares. With a limit of one or a single item, every item is sent
 * and settled on the calling thread. Otherwise up to min(limit, count) sender threads take item
 * numbers in order from a shared Run, while the calling thread waits for each item in turn and
 * settles it. Senders and settler meet only through Run's mutex and condition variable, and every
 * state change is followed by notify_all so that each kind of wait re-checks. A failed send or
 * settle sets stop, after which no sender takes a new item.
 */
#include "cmdutil/inflight.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace tb {
namespace {

// Each item moves from Waiting to Running to Sent or Failed; the settler treats Waiting under stop
// as an item that will never start.
enum class State { Waiting, Running, Sent, Failed };

// What the senders and the settling thread share, under `mu`.
struct Run {
  std::mutex mu;
  std::condition_variable cv;
  size_t next = 0;     // the next item to start
  // Compared against pacer.inFlight() on every wait, so a lowered limit takes effect as running
  // items end.
  size_t running = 0;  // items taken and not yet ended
  bool stop = false;   // a failure: no new item starts
  std::vector<State> state;
  std::vector<std::optional<Error>> errors;
  // For each key, the items that write it, taken and not yet ended, in order.
  std::map<std::string, std::deque<size_t>> writing;
};

// The loop of one sender thread: wait for a free slot, take the next number, queue behind earlier
// items with the same key, then send with the lock released so several sends overlap.
void sender(Run& run, api::Pacer& pacer, size_t count, const std::function<Status(size_t)>& send,
            const std::function<std::string(size_t)>& key) {
  std::unique_lock lock(run.mu);
  for (;;) {
    run.cv.wait(lock, [&] { return run.stop || run.next >= count || run.running < pacer.inFlight(); });
    if (run.stop || run.next >= count) return;
    const size_t i = run.next++;
    run.running++;
    run.state[i] = State::Running;
    std::string k = key ? key(i) : std::string();
    if (!k.empty()) {
      std::deque<size_t>& q = run.writing[k];
      q.push_back(i);
      // Numbers are taken in order, so same-key items send in item order; an item queued here
      // already counts as running and holds its slot.
      run.cv.wait(lock, [&] { return q.front() == i; });
    }
    lock.unlock();
    Status st = send(i);
    lock.lock();
    run.running--;
    if (!k.empty()) {
      std::deque<size_t>& q = run.writing[k];
      q.pop_front();
      // Empty queues are erased, so the map holds only keys that are in flight.
      if (q.empty()) run.writing.erase(k);
    }
    if (st) {
      run.state[i] = State::Sent;
    } else {
      run.state[i] = State::Failed;
      run.errors[i] = st.error();
      run.stop = true;
    }
    // Wakes the settler and every sender, whether it waits for a slot or for its key's queue.
    run.cv.notify_all();
  }
}

}  // namespace

Status sendEachItem(api::Pacer& pacer, size_t count, const std::function<Status(size_t)>& send,
                    const std::function<Status(size_t)>& settled, const std::function<std::string(size_t)>& key) {
  const size_t limit = pacer.inFlight();
  if (limit <= 1 || count <= 1) {
    for (size_t i = 0; i < count; i++) {
      if (Status st = send(i); !st) return st;
      if (Status st = settled(i); !st) return st;
    }
    return {};
  }

  Run run;
  run.state.assign(count, State::Waiting);
  run.errors.resize(count);
  std::vector<std::thread> senders;
  for (size_t n = 0; n < std::min(limit, count); n++) {
    // Captures by reference; run and the functions outlive the threads because every thread is
    // joined before returning.
    senders.emplace_back([&] { sender(run, pacer, count, send, key); });
  }

  std::optional<Error> first;
  bool settling = true;
  for (size_t i = 0; i < count; i++) {
    std::unique_lock lock(run.mu);
    run.cv.wait(lock, [&] {
      return run.state[i] == State::Sent || run.state[i] == State::Failed ||
             (run.stop && run.state[i] == State::Waiting);
    });
    if (run.state[i] == State::Waiting) break;  // never started, nor anything after it
    if (run.state[i] == State::Failed) {
      // Failed items are not settled; `first` keeps the first error met in item order.
      if (!first) first = run.errors[i];
      continue;
    }
    lock.unlock();
    // After a settle fails, later items are still waited on, so that every thread ends, but none
    // is settled.
    if (!settling) continue;
    if (Status st = settled(i); !st) {
      settling = false;
      lock.lock();
      // Set under the lock so that waiting senders see it when they are notified.
      run.stop = true;
      run.cv.notify_all();
      if (!first) first = st.error();
    }
  }
  for (std::thread& t : senders) t.join();
  if (first) return fail(*first);
  return {};
}

}  // namespace tb

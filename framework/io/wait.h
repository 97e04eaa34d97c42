// Waiting without holding the thread. Each wait below parks the calling fiber when it runs on a
// fiber of an event loop, and the loop serves other sockets and fibers meanwhile; called on a
// plain thread (start-up, tools, tests, the readiness probe), the same call blocks that thread
// instead (poll, a sleep, a condition variable). So the code above keeps one form either way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "framework/io/loop.h"

namespace fw::io {

// Whether a wait here would park a fiber (rather than block the thread).
bool CanPark();

// The current fiber parked until Wake() or its deadline. One use at a time.
class Parking final : public Timer {
 public:
  // Parks; true when woken, false when the deadline passed first. On a fiber of a loop only.
  bool Park(Clock::time_point deadline = kNoDeadline);
  // On the parked fiber's loop: it resumes in this turn. Does nothing when it is not parked.
  void Wake();
  [[nodiscard]] bool parked() const { return state_ == State::kParked; }

 private:
  enum class State { kIdle, kParked, kWoken, kTimedOut };
  void OnTimer() override;
  Loop* loop_ = nullptr;
  Fiber* fiber_ = nullptr;
  State state_ = State::kIdle;
};

// Waits `duration`: a timer of the loop, or a sleep of the thread.
void SleepFor(Clock::duration duration);

// A socket that fibers wait on. Made on the loop that will use it (registered there for every
// event, edge-triggered) or on a plain thread (then Wait polls). Destroyed on the same thread,
// before the descriptor is closed.
class FdWait final : public Watcher {
 public:
  static constexpr unsigned kRead = 1;
  static constexpr unsigned kWrite = 2;

  explicit FdWait(int fd);
  ~FdWait();
  FdWait(const FdWait&) = delete;
  FdWait& operator=(const FdWait&) = delete;

  // Until the socket is ready for one of `want` or the deadline passes: the events that came
  // (kRead, kWrite; an error or hang-up counts as both, the next read or write meets it), or 0
  // when the deadline passed.
  unsigned Wait(unsigned want, Clock::time_point deadline);
  // Whether input, a hang-up or an error arrived since ClearInput (an idle connection to a
  // server that never speaks first: it was closed, or is about to be).
  [[nodiscard]] bool SawInput() const { return (seen_ & kInputEvents) != 0; }
  void ClearInput() { seen_ &= ~kInputEvents; }
  [[nodiscard]] Loop* loop() const { return loop_; }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  static constexpr std::uint32_t kInputEvents = EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR;
  void OnEvents(std::uint32_t events) override;

  int fd_;
  Loop* loop_ = nullptr;
  int handle_ = -1;
  std::uint32_t seen_ = 0;  // events since the last wait took them
  std::uint32_t want_ = 0;  // epoll events the parked fiber waits for
  Parking* parked_ = nullptr;
};

// Set once, from any thread; waited for by one fiber or thread. The hand-off of work done on
// another thread (password hashing, blocking calls) back to the fiber that asked for it.
class Completion {
 public:
  void Wait();
  void Signal();

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  Loop* loop_ = nullptr;  // set while a fiber waits
  Parking* parked_ = nullptr;
};

}  // namespace fw::io

namespace fw::io {

// Runs a call that blocks its thread (a library without a non-blocking interface) off the event
// loop: on a fiber, on a thread of its own while the fiber parks; elsewhere, right here. For
// rare, slow calls (an upload to object storage), not for the request path of every request.
template <class F>
auto RunBlocking(F&& call) -> decltype(call()) {
  using R = decltype(call());
  if (!CanPark()) return call();
  std::optional<R> result;
  Completion done;
  std::thread worker;
  try {
    worker = std::thread([&] {
      result.emplace(call());
      done.Signal();
    });
  } catch (const std::system_error&) {
    return call();  // no thread to be had: block this one rather than fail
  }
  done.Wait();
  worker.join();  // it has signalled: the join is immediate
  return std::move(*result);
}

}  // namespace fw::io

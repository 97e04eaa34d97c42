// One event loop per thread: epoll over the sockets the thread owns, a heap of timers, the
// fibers that run requests, and an inbox through which other threads hand it work.
//
// Everything a loop owns is touched only by its own thread; the inbox (Post) is the one way in
// from outside. A fiber that waits (for a socket, a timer, a turn) parks and the loop goes on
// with other sockets and fibers; one epoll_wait serves every socket that became ready.
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/io/fiber.h"

namespace fw::io {

using Clock = std::chrono::steady_clock;
inline constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// Told of the epoll events of a descriptor it watches. Runs on the loop's own stack.
class Watcher {
 public:
  virtual void OnEvents(std::uint32_t events) = 0;

 protected:
  ~Watcher() = default;
};

// Fires once at its time unless disarmed first. Its owner keeps it alive while it is armed.
class Timer {
 public:
  virtual void OnTimer() = 0;
  [[nodiscard]] bool armed() const { return index_ != kUnarmed; }

 protected:
  virtual ~Timer() = default;

 private:
  friend class Loop;
  static constexpr std::size_t kUnarmed = std::numeric_limits<std::size_t>::max();
  Clock::time_point when_{};
  std::size_t index_ = kUnarmed;
};

// Work queued to run on the loop's own stack later in the same turn (never inline, so chains of
// work cannot deepen the stack).
class Deferred {
 public:
  virtual void RunDeferred() = 0;

 protected:
  virtual ~Deferred() = default;

 private:
  friend class Loop;
  bool queued_ = false;
};

struct LoopOptions {
  std::size_t stack_size = 256 * 1024;  // usable bytes of each fiber's stack
  std::size_t idle_fibers = 64;         // finished fibers kept for reuse
};

class Loop {
 public:
  explicit Loop(int index, LoopOptions options = {});
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // The loop running on this thread, or null.
  static Loop* Current();
  [[nodiscard]] int index() const { return index_; }
  [[nodiscard]] bool ok() const { return epoll_ >= 0 && wake_ >= 0; }

  // Runs until Stop(); on the thread that is to own the loop. Before returning it destroys the
  // loop-local objects (on this thread).
  void Run();
  // Any thread: Run returns after its current turn.
  void Stop();
  // Any thread: `work` runs on the loop's own stack at its next turn. False once stopped.
  bool Post(std::function<void()> work);

  // Descriptors. Watch returns a handle (or -1); events are EPOLLIN, EPOLLOUT, EPOLLET, ...
  int Watch(int fd, std::uint32_t events, Watcher* watcher);
  // Before the descriptor is closed. Events of the current turn for it are dropped.
  void Unwatch(int handle, int fd);

  void Arm(Timer& timer, Clock::time_point when);
  void Disarm(Timer& timer);

  void Defer(Deferred& work);

  // Runs `task` on a fiber now (until it first parks); false when no fiber could be made.
  bool Spawn(Task* task);
  // Fibers whose task has not finished.
  [[nodiscard]] std::size_t busy_fibers() const { return busy_; }
  // Keeps at most `keep` finished fibers for reuse and unmaps the others' stacks (the pages a
  // burst of requests touched stay taken otherwise). On the loop's thread.
  void DropIdleFibers(std::size_t keep);
  // A parked fiber of this loop resumes later in this turn (at most once per parking).
  void Ready(Fiber* fiber);

  // The time at the start of the current turn.
  [[nodiscard]] Clock::time_point now() const { return now_; }

  // The loop's own objects of each LoopLocal (framework/io/loop_local.h), by its slot number:
  // the object, or null when none is made yet.
  using LocalPtr = std::unique_ptr<void, void (*)(void*)>;
  static std::size_t NewLocalSlot();
  [[nodiscard]] void* LocalAt(std::size_t slot) const {
    return slot < locals_.size() ? locals_[slot].value.get() : nullptr;
  }
  // Keeps `value` in `slot` until the loop ends; first drops the objects whose LoopLocal is
  // gone (`owner` expired), on this thread.
  void KeepLocal(std::size_t slot, std::weak_ptr<const void> owner, LocalPtr value);

 private:
  struct Slot {
    Watcher* watcher = nullptr;
    std::uint32_t generation = 0;
  };
  struct LocalEntry {
    std::weak_ptr<const void> owner;
    LocalPtr value{nullptr, nullptr};
  };

  void Dispatch(const epoll_event& event);
  void DrainInbox();
  void RunTimers();
  void RunReady();
  void RunDeferred();
  void Finish(Fiber* fiber);
  int TimeoutMs() const;
  void HeapUp(std::size_t i);
  void HeapDown(std::size_t i);
  void HeapSwap(std::size_t a, std::size_t b);

  const int index_;
  const LoopOptions options_;
  int epoll_ = -1;
  int wake_ = -1;  // eventfd of the inbox
  std::atomic<bool> stop_{false};
  Clock::time_point now_ = Clock::now();

  std::vector<Slot> slots_;
  std::vector<int> free_slots_;
  std::vector<Timer*> timers_;  // binary heap by `when_`
  std::vector<Fiber*> ready_;
  std::vector<Fiber*> resuming_;
  std::vector<Deferred*> deferred_;
  std::vector<Deferred*> running_deferred_;
  std::vector<std::unique_ptr<Fiber>> idle_fibers_;  // busy fibers are owned by their task's run
  std::size_t busy_ = 0;

  std::mutex inbox_mutex_;
  std::vector<std::function<void()>> inbox_;
  std::vector<std::function<void()>> draining_;
  bool closed_ = false;  // under inbox_mutex_: Post refuses

  std::vector<LocalEntry> locals_;  // by slot number
};

}  // namespace fw::io

// Connections leased to one caller at a time, and the lease that hands one back.
//
// Two pools of one design: ThreadPool for plain threads (start-up, the readiness probe, tools,
// tests), shared under a mutex, and LoopPool for the fibers of one event loop, used by that
// loop alone without a lock (one per loop, through a LoopLocal). Both open connections lazily
// up to a capacity, hand out the most recently returned one first, close a connection whose
// lease was marked broken instead of keeping it, and let a caller that finds them all taken
// wait a bounded time for one to come back: a thread on a condition variable, a fiber parked in
// line (a returned connection goes straight to the first in line). The database's connections
// use both; the Redis client's blocking contexts the thread pool. A pool knows nothing of what
// it holds beyond its hooks.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "framework/core/error.h"
#include "framework/io/wait.h"

namespace fw::io {

// Where a leased connection goes back to.
template <class C>
class LeaseSource {
 public:
  // `conn` back after use; closed instead when `broken`.
  virtual void Return(C* conn, bool broken) = 0;
  // Closes every idle connection: after one turned out dead, the others most likely are too.
  virtual void DropIdle() = 0;

 protected:
  ~LeaseSource() = default;
};

// RAII hold on one pooled connection: it goes back to its pool at scope end, or is closed there
// when marked broken.
template <class C>
class Lease {
 public:
  Lease() = default;
  Lease(LeaseSource<C>* source, C* conn, bool reused)
      : source_(source), conn_(conn), reused_(reused) {}
  Lease(Lease&& other) noexcept
      : source_(std::exchange(other.source_, nullptr)),
        conn_(std::exchange(other.conn_, nullptr)),
        reused_(std::exchange(other.reused_, false)),
        broken_(std::exchange(other.broken_, false)) {}
  Lease& operator=(Lease&& other) noexcept {
    if (this != &other) {
      Release();
      source_ = std::exchange(other.source_, nullptr);
      conn_ = std::exchange(other.conn_, nullptr);
      reused_ = std::exchange(other.reused_, false);
      broken_ = std::exchange(other.broken_, false);
    }
    return *this;
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { Release(); }

  [[nodiscard]] C* get() const { return conn_; }
  C* operator->() const { return conn_; }
  explicit operator bool() const { return conn_ != nullptr; }
  // Whether the connection served earlier leases (it may have gone stale since).
  [[nodiscard]] bool reused() const { return reused_; }
  [[nodiscard]] const LeaseSource<C>* source() const { return source_; }
  // The connection is not to be reused: it is closed instead of returned.
  void MarkBroken() { broken_ = true; }
  // Hands the connection back now.
  void Release() {
    if (conn_ != nullptr && source_ != nullptr) source_->Return(conn_, broken_);
    conn_ = nullptr;
    source_ = nullptr;
    broken_ = false;
  }
  // The connection turned out dead: it is closed, and so is every idle one of its pool.
  void Discard() {
    LeaseSource<C>* source = source_;
    MarkBroken();
    Release();
    if (source != nullptr) source->DropIdle();
  }

 private:
  LeaseSource<C>* source_ = nullptr;
  C* conn_ = nullptr;
  bool reused_ = false;
  bool broken_ = false;
};

// What a pool does with the connections it holds.
template <class C>
struct PoolHooks {
  // Opens one more connection, its waits ending by the given moment at the latest; called
  // outside any lock.
  std::function<fw::Result<std::unique_ptr<C>>(Clock::time_point)> connect;
  // Whether an idle connection may be taken after resting `idle_for` (the server may have
  // closed it meanwhile); one refused is closed and the next one tried. Unset: always.
  std::function<bool(C& conn, Clock::duration idle_for)> usable;
  // Runs as a connection goes back to the idle ones (unset: nothing).
  std::function<void(C& conn)> returned;
  // Runs before a connection whose lease was marked broken is closed (unset: nothing).
  std::function<void(C& conn)> broken;
  // The failure of a caller that waited in vain for a connection to come back.
  std::function<fw::Error()> none_free;
  // Told of every acquisition that had to wait (all connections taken): how long, and whether
  // it gave up (unset: nothing).
  std::function<void(Clock::duration waited, bool gave_up)> waited;
};

namespace pool_detail {

template <class C>
struct Idle {
  std::unique_ptr<C> conn;
  Clock::time_point since;
};

// The idle connection to take: the latest returned that `prefer` accepts, else the latest.
template <class C, class Prefer>
std::size_t Choose(const std::vector<Idle<C>>& idle, Prefer& prefer) {
  for (std::size_t i = idle.size(); i-- > 0;) {
    if (prefer(*idle[i].conn)) return i;
  }
  return idle.size() - 1;
}

template <class C>
void Close(const PoolHooks<C>& hooks, std::unique_ptr<C> conn, bool broken) {
  if (broken && hooks.broken) hooks.broken(*conn);
}

// One acquisition's wait, reported when the acquisition ends, if it had to wait at all.
template <class C>
class WaitRecord {
 public:
  explicit WaitRecord(const PoolHooks<C>& hooks) : hooks_(hooks) {}
  ~WaitRecord() {
    if (waiting_ && hooks_.waited) hooks_.waited(Clock::now() - since_, gave_up_);
  }
  WaitRecord(const WaitRecord&) = delete;
  WaitRecord& operator=(const WaitRecord&) = delete;
  void Waiting() {
    if (!waiting_) since_ = Clock::now();
    waiting_ = true;
  }
  void GaveUp() { gave_up_ = true; }

 private:
  const PoolHooks<C>& hooks_;
  Clock::time_point since_{};
  bool waiting_ = false;
  bool gave_up_ = false;
};

}  // namespace pool_detail

// The connections of plain threads, under a mutex.
template <class C>
class ThreadPool final : public LeaseSource<C> {
 public:
  ThreadPool(int capacity, Clock::duration wait, PoolHooks<C> hooks)
      : capacity_(std::max(capacity, 1)), wait_(wait), hooks_(std::move(hooks)) {}
  ~ThreadPool() { DropIdle(); }
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // An idle connection (see Choose), else a new one while the pool is below its capacity, else
  // the first to come back within the wait; neither the wait nor the connect goes past `bound`.
  template <class Prefer>
  fw::Result<Lease<C>> Acquire(Prefer prefer, Clock::time_point bound = Clock::time_point::max()) {
    pool_detail::WaitRecord<C> record(hooks_);
    std::unique_lock lock(mutex_);
    const auto deadline = std::min(bound, Clock::now() + wait_);
    for (;;) {
      if (!idle_.empty()) {
        const std::size_t i = pool_detail::Choose(idle_, prefer);
        pool_detail::Idle<C> taken = std::move(idle_[i]);
        idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
        if (!hooks_.usable || hooks_.usable(*taken.conn, Clock::now() - taken.since)) {
          return Lease<C>(this, taken.conn.release(), true);
        }
        --open_;  // closed by `taken` as it goes
        continue;
      }
      if (open_ < capacity_) {
        ++open_;  // the slot is held while connecting, outside the lock
        lock.unlock();
        auto conn = hooks_.connect(bound);
        if (!conn) {
          lock.lock();
          --open_;
          available_.notify_one();
          return fw::Fail(conn.error());
        }
        return Lease<C>(this, conn->release(), false);
      }
      record.Waiting();
      if (available_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
          open_ >= capacity_) {
        record.GaveUp();
        return fw::Fail(hooks_.none_free());
      }
    }
  }

  void Return(C* conn, bool broken) override {
    std::unique_ptr<C> owned(conn);
    {
      std::lock_guard lock(mutex_);
      if (!broken) {
        if (hooks_.returned) hooks_.returned(*owned);
        idle_.push_back({std::move(owned), Clock::now()});
        available_.notify_one();
        return;
      }
      --open_;
      available_.notify_one();
    }
    pool_detail::Close(hooks_, std::move(owned), true);
  }

  void DropIdle() override {
    std::vector<pool_detail::Idle<C>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(idle_);
      open_ -= static_cast<int>(dropped.size());
      available_.notify_all();
    }
  }

 private:
  const int capacity_;
  const Clock::duration wait_;
  const PoolHooks<C> hooks_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<pool_detail::Idle<C>> idle_;  // the latest returned last
  int open_ = 0;                            // connections that exist: idle or leased
};

// The connections of one event loop, used only by its fibers: no lock. A fiber that finds them
// all taken parks in line; a returned connection goes straight to the first in line.
template <class C>
class LoopPool final : public LeaseSource<C> {
 public:
  LoopPool(int capacity, Clock::duration wait, PoolHooks<C> hooks)
      : capacity_(std::max(capacity, 1)), wait_(wait), hooks_(std::move(hooks)) {}
  ~LoopPool() = default;
  LoopPool(const LoopPool&) = delete;
  LoopPool& operator=(const LoopPool&) = delete;

  // On a fiber of the pool's loop: as ThreadPool::Acquire, the wait parked in line.
  template <class Prefer>
  fw::Result<Lease<C>> Acquire(Prefer prefer, Clock::time_point bound = Clock::time_point::max()) {
    pool_detail::WaitRecord<C> record(hooks_);
    const auto deadline = std::min(bound, Loop::Current()->now() + wait_);
    for (;;) {
      while (!idle_.empty()) {
        const std::size_t i = pool_detail::Choose(idle_, prefer);
        pool_detail::Idle<C> taken = std::move(idle_[i]);
        idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
        if (!hooks_.usable || hooks_.usable(*taken.conn, Loop::Current()->now() - taken.since)) {
          return Lease<C>(this, taken.conn.release(), true);
        }
        --open_;
        pool_detail::Close(hooks_, std::move(taken.conn), true);
      }
      if (open_ < capacity_) {
        ++open_;
        auto conn = hooks_.connect(bound);
        if (!conn) {
          --open_;
          WakeOne(nullptr);
          return fw::Fail(conn.error());
        }
        return Lease<C>(this, conn->release(), false);
      }
      Waiter waiter;
      waiters_.push_back(&waiter);
      record.Waiting();
      if (!waiter.parking.Park(deadline)) {
        std::erase(waiters_, &waiter);
        record.GaveUp();
        return fw::Fail(hooks_.none_free());
      }
      if (waiter.handed != nullptr) return Lease<C>(this, waiter.handed, true);
      // A connection was closed: there is room to open one.
    }
  }

  void Return(C* conn, bool broken) override {
    std::unique_ptr<C> owned(conn);
    if (broken) {
      --open_;
      pool_detail::Close(hooks_, std::move(owned), true);
      WakeOne(nullptr);
      return;
    }
    if (hooks_.returned) hooks_.returned(*owned);
    if (WakeOne(owned.get())) {
      owned.release();  // the first in line holds it now
      return;
    }
    idle_.push_back({std::move(owned), Loop::Current()->now()});
  }

  void DropIdle() override {
    open_ -= static_cast<int>(idle_.size());
    idle_.clear();
    while (open_ < capacity_ && WakeOne(nullptr)) {
    }
  }

 private:
  struct Waiter {
    Parking parking;
    C* handed = nullptr;  // null: room to open one
  };

  // Hands `conn` (or, when null, the room a closed connection left) to the first in line.
  bool WakeOne(C* conn) {
    if (waiters_.empty()) return false;
    Waiter* first = waiters_.front();
    waiters_.erase(waiters_.begin());
    first->handed = conn;
    first->parking.Wake();
    return true;
  }

  const int capacity_;
  const Clock::duration wait_;
  const PoolHooks<C> hooks_;
  std::vector<pool_detail::Idle<C>> idle_;  // the latest returned last
  std::vector<Waiter*> waiters_;            // in line, first first
  int open_ = 0;
};

// The one rerun a command gets. A connection taken from a pool may have been closed by its
// server while it sat idle (a restart, the server's idle timeout); the command then fails at
// once, before the server could have run it. Such a command is sent once more, on a fresh
// connection; every other outcome is final. `attempt(stale)` sends the command once and sets
// `stale` when it failed that way (a reused connection, found dead before the command ran).
template <class Attempt>
auto OnceMoreIfStale(Attempt&& attempt) {
  bool stale = false;
  auto outcome = attempt(stale);
  if (!stale) return outcome;
  stale = false;
  return attempt(stale);
}

}  // namespace fw::io

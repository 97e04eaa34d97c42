// A small bounded pool of threads that runs bcrypt, apart from the event loops.
//
// One bcrypt of cost 10 keeps a core busy for about 85 ms. Were it run on an event loop, every
// other request of that loop would wait behind it. Here hashing and verification wait in a
// queue of their own: at most `threads` run at once and at most `queue_limit` wait; beyond that
// a call fails at once with an overloaded error (the response path answers HTTP 503). The
// request that asked parks its fiber until its hash is done; the loop goes on meanwhile.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/error.h"

namespace password {

class HashPool {
 public:
  // `threads` below 1 counts as 1; `queue_limit` below 0 as 0.
  HashPool(int threads, int queue_limit);
  // Lets queued jobs finish, then joins the threads.
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // Hash() of utility/password on the pool; an overloaded error when the queue is full.
  fw::Result<std::string> Hash(std::string_view plain);
  // Verify() of utility/password on the pool; an overloaded error when the queue is full.
  fw::Result<bool> Verify(std::string_view plain, std::string_view hash);

  // Queues `job` to run on a pool thread and returns at once; an overloaded error when
  // `queue_limit` jobs are already waiting. (Hash and Verify are built on it; tests use it to
  // hold the pool busy.)
  fw::Status Submit(std::function<void()> job);

  // Whether a job submitted now would be refused (a moment's view: it may change at once).
  // Callers that count an attempt before hashing look first, so that a full pool does not
  // make concurrent attempts add up in their counters.
  [[nodiscard]] bool Full() const;

  [[nodiscard]] int threads() const { return static_cast<int>(threads_.size()); }
  [[nodiscard]] int queue_limit() const { return queue_limit_; }

 private:
  void Work();
  // Threads not running a job (under the lock).
  [[nodiscard]] int IdleThreads() const;
  // Runs `task` on the pool and waits for its value.
  template <class T, class Task>
  fw::Result<T> RunAndWait(Task task);

  const int queue_limit_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  int busy_ = 0;  // threads running a job
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace password

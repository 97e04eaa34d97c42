/*
 * Runs jobs on a fixed set of threads fed by one queue. Hash and Verify go through RunAndWait,
 * which submits a job that writes its result into the caller's frame, then waits for its signal.
 * Admission depends on the queue length and the busy count, so both change only under the lock.
 */
#include "utility/password/hash_pool.h"

#include <memory>
#include <optional>
#include <utility>

#include "framework/io/wait.h"

#include "utility/password/password.h"

namespace password {

HashPool::HashPool(int threads, int queue_limit) : queue_limit_(queue_limit < 0 ? 0 : queue_limit) {
  const int count = threads < 1 ? 1 : threads;
  threads_.reserve(static_cast<std::size_t>(count));
  // Workers start at once and use the lock, condition variable and queue, which exist by now
  // because threads_ is declared after them.
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
}

HashPool::~HashPool() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

fw::Status HashPool::Submit(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    // With 4 threads, 3 of them busy, and a limit of 2, the queue may hold 3 jobs: one for the
    // idle thread and two waiting.
    if (stopping_ || static_cast<int>(queue_.size()) >= queue_limit_ + IdleThreads()) {
      return fw::Fail(fw::Error::Overloaded("password hashing is busy"));
    }
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return fw::Ok();
}

bool HashPool::Full() const {
  std::lock_guard guard(lock_);
  return stopping_ || static_cast<int>(queue_.size()) >= queue_limit_ + IdleThreads();
}

int HashPool::IdleThreads() const {
  return static_cast<int>(threads_.size()) - busy_;
}

void HashPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    job();
    std::lock_guard guard(lock_);
    --busy_;
  }
}

template <class T, class Task>
fw::Result<T> HashPool::RunAndWait(Task task) {
  // The caller waits for the hash without holding its thread: a fiber parks (its loop serves
  // other requests meanwhile), a plain thread blocks. The job outlives neither: the caller
  // waits until it has signalled.
  struct Job {
    Task task;
    std::optional<fw::Result<T>> result;
    fw::io::Completion done;
  };
  Job job{std::move(task), std::nullopt, {}};
  // The captured reference stays valid because this frame waits for the signal; a refused job must
  // return here, as its signal would never come.
  FW_TRY(Submit([&job] {
    job.result.emplace(job.task());
    job.done.Signal();
  }));
  job.done.Wait();
  return std::move(*job.result);
}

fw::Result<std::string> HashPool::Hash(std::string_view plain) {
  return RunAndWait<std::string>([text = std::string(plain)] { return password::Hash(text); });
}

fw::Result<bool> HashPool::Verify(std::string_view plain, std::string_view hash) {
  return RunAndWait<bool>([text = std::string(plain), stored = std::string(hash)]() {
    return fw::Result<bool>(password::Verify(text, stored));
  });
}

}  // namespace password

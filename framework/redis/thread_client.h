// Redis for plain threads (start-up, the readiness probe, tools, tests): blocking hiredis
// contexts, leased one command at a time from a pool (framework/io/pool.h), because a context
// must not be used by two threads at once.
//
// Contexts are connected lazily up to `pool_size`; a caller that finds all of them taken waits
// for one to come back (bounded by the connect timeout). A context that reports an error
// (connection refused, lost, timed out, protocol error) is thrown away instead of being
// returned (a context whose command timed out may still receive that command's late reply,
// which would be read as the answer to the next one), so after Redis comes back service resumes
// without a restart of the process.
//
// With Sentinels, the pool keeps one view of the primary for all its contexts (under a mutex
// of its own), asks them again after a failure and once a second whether the primary is still
// the same; a context made for an earlier view is not kept after its command.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>

#include "framework/io/pool.h"
#include "framework/redis/channel.h"
#include "framework/redis/sentinel.h"

namespace fw::redis {

class ThreadClient final : public Channel {
 public:
  ThreadClient(const Config& config, std::shared_ptr<Primaries> primaries);
  ~ThreadClient();
  ThreadClient(const ThreadClient&) = delete;
  ThreadClient& operator=(const ThreadClient&) = delete;

  std::expected<ReplyPtr, Failed> Send(const Words& words, Clock::time_point give_up) override;
  Clock::time_point RetryAt() override { return Clock::now() + kRetryPause; }

  // A context and the view of the primary it was made for.
  struct Context;

 private:
  // A new context to the server (with Sentinels: to the primary they name).
  fw::Result<std::unique_ptr<Context>> Connect();
  // Sentinels configured: the primary to connect to (asked for when none is known), and
  // forgetting it after a failure (the idle contexts, to the same server, go too).
  fw::Result<Endpoint> Primary();
  void ForgetPrimary();
  // Once a second: when the Sentinels name another primary, the idle contexts go and the taken
  // ones are not kept after their command.
  void RecheckPrimary();
  [[nodiscard]] bool Current(const Context& context);

  const Config config_;
  const bool failover_;
  std::mutex view_mutex_;
  PrimaryView view_;         // under view_mutex_
  std::uint64_t epoch_ = 0;  // under view_mutex_: changes whenever the view does
  std::unique_ptr<io::ThreadPool<Context>> contexts_;
};

}  // namespace fw::redis

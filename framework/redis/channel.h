// How a command reaches the server, whichever thread sends it: the pipelined connection of the
// caller's event loop (LoopClient) or a blocking context of the plain threads' pool
// (ThreadClient). Pool's command loop (pool.cpp) is written once, against this.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "framework/redis/reply.h"

namespace fw::redis {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Why a command did not get its reply, and so what may be done about it.
enum class Failure {
  kUnsent,      // no connection took it (refused, connect timed out, no primary named): not run
  kNotPrimary,  // the server reached is a replica (ROLE, READONLY): not run
  kLost,        // the connection ended after it went out: it may have run
  kTimedOut,    // no reply in time: it may have run
  kRefused,     // the connection's set-up was refused (AUTH, SELECT): trying again cannot help
};

struct Failed {
  std::string error;
  Failure failure = Failure::kLost;
  // A reused connection that had been closed under it (a Redis restart, its idle timeout)
  // ended before the command ran: it may be sent once more, on a fresh connection.
  bool stale = false;
};

class Channel {
 public:
  // Sends `words` and waits for the reply, at the latest until `give_up`. With Sentinels, a
  // reply from a replica (READONLY) fails as kNotPrimary: the command did not run there.
  virtual std::expected<ReplyPtr, Failed> Send(const Words& words, Clock::time_point give_up) = 0;
  // When a command that did not run on the primary may be tried again.
  virtual Clock::time_point RetryAt() = 0;

 protected:
  ~Channel() = default;
};

}  // namespace fw::redis

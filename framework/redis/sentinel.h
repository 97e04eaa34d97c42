// Finding the primary through the Sentinels: asking them in turn, and what one set of
// connections (an event loop's client, the plain threads' pool) knows of the answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/redis/redis.h"

namespace fw::redis {

// While the Sentinels still name a server that refused the connection or is not the primary,
// each loop (and the plain threads' pool) tries again no sooner than this.
inline constexpr std::chrono::milliseconds kRetryPause{50};
// How often a connection that works asks the Sentinels whether its server is still the primary
// (a failover that left the old primary reachable: it takes writes until the Sentinels turn it
// into a replica, seconds later), and how long that question may take at most.
inline constexpr std::chrono::milliseconds kRecheckEvery{1000};
inline constexpr std::chrono::milliseconds kRecheckBudget{50};

struct Found {
  Endpoint primary;
  Endpoint sentinel;  // the one that named it
};

// Asks the Sentinels, in turn from `first`, where the primary of `config.master_name` is, all by
// `deadline`; `first` becomes the one that answered. The time left is shared among the
// Sentinels not asked yet, so one that does not answer leaves time for the others. On a fiber
// each exchange parks it; on a plain thread it polls.
std::expected<Found, std::string> FindPrimary(const Config& config, std::size_t& first,
                                              std::chrono::steady_clock::time_point deadline);

// The primary the Sentinels last named to any connection of one pool, and how often that
// changed: a failover counts once, however many loops follow it (for /metrics). Taken only when
// the Sentinels were asked (a connect, the check once a second).
class Primaries {
 public:
  void Met(const Endpoint& primary);
  [[nodiscard]] std::uint64_t changes() const { return changes_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::optional<Endpoint> last_;  // under mutex_
  std::atomic<std::uint64_t> changes_{0};
};

// What one set of connections knows of the primary.
struct PrimaryView {
  explicit PrimaryView(std::shared_ptr<Primaries> pool) : primaries(std::move(pool)) {}

  std::optional<Endpoint> primary;  // none: the Sentinels are asked before the next connect
  std::optional<Endpoint> known;    // the one named last, kept when `primary` is forgotten
  std::size_t first_sentinel = 0;   // where to start asking
  std::chrono::steady_clock::time_point checked_at{};  // when they were last asked
  std::shared_ptr<Primaries> primaries;  // the pool's record, told of every primary found

  // Takes the primary `found` names: logged when it is not the one known before ("the primary
  // of ... is now ..."; the first one found only at debug level).
  void Learn(const Config& config, const Found& found, std::chrono::steady_clock::time_point now);
};

}  // namespace fw::redis

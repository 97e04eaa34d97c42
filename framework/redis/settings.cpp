/*
 * Declares the connection settings as compile-time constants and turns a loaded configuration into
 * one typed Config. Each constant carries a key, a type and, where it has them, a fallback text
 * and bounds; the same constants serve both the listing and the reads, so a key is spelled once
 * for both. Reading goes field by field and stops at the first failure, so a caller gets a
 * complete Config or an error. The one rule that spans two settings, Sentinels needing a master
 * name, is checked during the read because a single declaration cannot express it.
 */
#include "framework/redis/settings.h"

#include <string>

namespace fw::redis {

namespace {

using config::Setting;
using config::Type;

// In milliseconds, so the largest timeout accepted is 60000, which fits easily in the int that the
// clients' timeval conversion takes.
constexpr std::int64_t kMinute = 60 * 1000;

constexpr Setting kHost{.key = "redis.default.host",
                        .type = Type::kText,
                        .fallback = "127.0.0.1",
                        .description = "the server, when no Sentinels are listed"};
constexpr Setting kPort{.key = "redis.default.port",
                        .type = Type::kWhole,
                        .fallback = "6379",
                        .description = "its port",
                        .min = 1,
                        .max = 65535};
constexpr Setting kSentinels{
    .key = "redis.default.sentinels",
    .type = Type::kList,
    .description =
        "Sentinels that name the primary (host:port, a YAML list or one text of "
        "comma-separated items); when set, host and port are not used"};
// Has no fallback, since it is needed only when Sentinels are listed; ReadRedisConfig enforces
// that.
constexpr Setting kMasterName{.key = "redis.default.masterName",
                              .type = Type::kText,
                              .description = "the name the Sentinels monitor the primary under"};
constexpr Setting kSentinelPassword{.key = "redis.default.sentinelPassword",
                                    .type = Type::kText,
                                    .description = "AUTH to the Sentinels; empty: none",
                                    .secret = true};
constexpr Setting kPassword{.key = "redis.default.password",
                            .type = Type::kText,
                            .description = "AUTH to the server; empty: none",
                            .secret = true};
// With 0, ThreadClient sends no SELECT on a new connection, as that is the database a connection
// starts in.
constexpr Setting kDb{.key = "redis.default.db",
                      .type = Type::kWhole,
                      .fallback = "0",
                      .description = "database number (SELECT)",
                      .min = 0,
                      .max = 1023};
constexpr Setting kPoolSize{
    .key = "redis.default.poolSize",
    .type = Type::kWhole,
    .fallback = "16",
    .description =
        "connections of the threads outside the event loops; each event loop has one "
        "of its own that its requests share",
    .unit = "connections",
    .min = 1,
    .max = 10000};
// ThreadClient also uses this to bound its search for the primary through the Sentinels, so one
// connect with failover can take longer than this value.
constexpr Setting kConnectTimeout{
    .key = "redis.default.connectTimeoutMs",
    .type = Type::kDuration,
    .fallback = "250ms",
    .description = "bound of a connect (and of the wait for a free pooled connection)",
    .unit = "ms",
    .min = 1,
    .max = kMinute};
constexpr Setting kCommandTimeout{.key = "redis.default.commandTimeoutMs",
                                  .type = Type::kDuration,
                                  .fallback = "250ms",
                                  .description = "bound of the wait for a reply",
                                  .unit = "ms",
                                  .min = 1,
                                  .max = kMinute};

// A new setting needs an entry here to be listed and its own read in ReadRedisConfig, which does
// not walk this array.
constexpr const Setting* kAll[] = {
    &kHost,     &kPort, &kSentinels, &kMasterName,     &kSentinelPassword,
    &kPassword, &kDb,   &kPoolSize,  &kConnectTimeout, &kCommandTimeout};

}  // namespace

// The span stays valid for the whole run because the array and the settings it points to have
// static storage.
std::span<const config::Setting* const> RedisSettings() {
  return kAll;
}

Result<Config> ReadRedisConfig(const config::Config& config) {
  using config::Into;
  using config::IntoMillis;
  using config::ReadDuration;
  using config::ReadText;
  using config::ReadWhole;
  Config redis;
  FW_TRY(Into(redis.host, ReadText(config, kHost)));
  FW_TRY(Into(redis.port, ReadWhole(config, kPort)));
  auto sentinels = config::ReadList(config, kSentinels);
  if (!sentinels) return Fail(sentinels.error());
  // An empty list skips the loop and leaves redis.sentinels empty, which is what makes
  // ThreadClient connect to host and port directly.
  for (const auto& item : *sentinels) {
    // 26379 is the usual Sentinel port, unlike the 6379 that kPort falls back to for the server.
    auto sentinel = ParseEndpoint(item, 26379);
    if (!sentinel) {
      return Fail(Error::Internal("configuration key redis.default.sentinels: \"" + item +
                                  "\" is not host:port"));
    }
    redis.sentinels.push_back(*sentinel);
  }
  FW_TRY(Into(redis.master_name, ReadText(config, kMasterName)));
  // Must come after both reads. Without Sentinels an empty name passes, as nothing asks for it.
  if (!redis.sentinels.empty() && redis.master_name.empty()) {
    return Fail(Error::Internal(
        "redis.default.masterName is missing: the Sentinels are asked for the primary by name"));
  }
  FW_TRY(Into(redis.sentinel_password, ReadText(config, kSentinelPassword)));
  FW_TRY(Into(redis.password, ReadText(config, kPassword)));
  FW_TRY(Into(redis.db, ReadWhole(config, kDb)));
  FW_TRY(Into(redis.pool_size, ReadWhole(config, kPoolSize)));
  FW_TRY(IntoMillis(redis.connect_timeout_ms, ReadDuration(config, kConnectTimeout)));
  FW_TRY(IntoMillis(redis.command_timeout_ms, ReadDuration(config, kCommandTimeout)));
  return redis;
}

}  // namespace fw::redis

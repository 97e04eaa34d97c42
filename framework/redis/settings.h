// Redis's settings (`redis.default.*`): their declarations and the typed Config read from them
// once at start-up.
#pragma once

#include <span>

#include "framework/config/schema.h"
#include "framework/redis/redis.h"

namespace fw::redis {

// Every declared `redis.default.*` setting, in the documents' order.
std::span<const config::Setting* const> RedisSettings();

// One server (`host`, `port`), or the primary that `sentinels` name for `masterName`. A value
// of the wrong type or out of bounds is an error naming the key.
Result<Config> ReadRedisConfig(const config::Config& config);

}  // namespace fw::redis

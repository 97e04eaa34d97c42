// Connection settings of the real services the identity tests use, from the environment.
#pragma once

#include <string>

#include "framework/redis/redis.h"
#include "tests/support/env.h"

namespace identity_test {

using test_support::Env;

// REDIS_HOST / REDIS_PORT (default 127.0.0.1:26379, the test stack).
inline fw::redis::Config RedisConfig() {
  fw::redis::Config config;
  config.host = Env("REDIS_HOST", "127.0.0.1");
  config.port = std::stoi(Env("REDIS_PORT", "26379"));
  config.password = Env("REDIS_PASSWORD");
  config.pool_size = 4;
  config.connect_timeout_ms = 500;
  config.command_timeout_ms = 500;
  return config;
}

}  // namespace identity_test

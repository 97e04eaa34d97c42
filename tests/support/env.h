// Settings of the test services, read from the environment (scripts/test exports them).
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

namespace test_support {

// The variable's value, or `fallback` when it is unset or empty.
inline std::string Env(const char* name, std::string fallback = {}) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::move(fallback);
}

// How many times slower than a plain build this one runs: TEST_TIME_FACTOR, else the build's
// own (3 with sanitizers, 1 without: BRIMLET_TEST_TIME_FACTOR). Upper bounds on how long
// something may take are given in a plain build's terms and multiplied by it (Slowed), so they
// hold under sanitizers on a busy machine without being loose elsewhere.
inline double TimeFactor() {
  const std::string set = Env("TEST_TIME_FACTOR");
  const double factor = set.empty() ? BRIMLET_TEST_TIME_FACTOR : std::atof(set.c_str());
  return factor >= 1 ? factor : 1;
}

template <class Duration>
Duration Slowed(Duration bound) {
  return std::chrono::duration_cast<Duration>(bound * TimeFactor());
}

}  // namespace test_support

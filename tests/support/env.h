// Settings of the test services, read from the environment (scripts/test exports them).
#pragma once

#include <cstdlib>
#include <string>

namespace test_support {

// The variable's value, or `fallback` when it is unset or empty.
inline std::string Env(const char* name, std::string fallback = {}) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::move(fallback);
}

}  // namespace test_support

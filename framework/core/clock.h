// The time of day, as something that can be handed over: what judges expiry by the wall clock
// (tokens) takes a WallClock, so that a test moves time on instead of waiting for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace fw {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The system's own clock.
inline WallClock SystemWallClock() {
  return [] { return std::chrono::system_clock::now(); };
}

// Whole seconds since the epoch on `clock`.
inline std::int64_t SecondsOf(const WallClock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock().time_since_epoch()).count();
}

}  // namespace fw

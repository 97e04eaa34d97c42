// A wall clock that stands still until the test moves it on: expiry is tested by moving time,
// not by waiting for it.
#pragma once

#include <atomic>
#include <chrono>

#include "framework/core/clock.h"

namespace test_support {

class ManualClock {
 public:
  using time_point = std::chrono::system_clock::time_point;

  explicit ManualClock(time_point start = std::chrono::system_clock::now())
      : now_(start.time_since_epoch().count()) {}

  // The clock to hand over; it reads this object, which must outlive it.
  fw::WallClock Wall() const {
    return [this] { return now(); };
  }
  [[nodiscard]] time_point now() const { return time_point(time_point::duration(now_.load())); }
  void Advance(std::chrono::system_clock::duration by) { now_.fetch_add(by.count()); }

 private:
  std::atomic<time_point::rep> now_;
};

}  // namespace test_support

// Waiting for something outside the test to happen (a server closing a session, a replica
// catching up, a lock wait beginning): the test asks for the event itself until it is seen,
// never waits a guessed time. The pause between questions only keeps the asking cheap.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Whether `happened()` became true within `limit`; it is asked at once and then every `every`.
inline bool Eventually(const std::function<bool()>& happened,
                       std::chrono::milliseconds limit = std::chrono::seconds(10),
                       std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (happened()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace test_support

// Request counters and latency histograms by declared route, method and envelope code, in the
// Prometheus text format. The server keeps one set per event loop (and one for the acceptor),
// written only by its own thread; every counter is an atomic, so a scrape reads them from
// another thread without a lock, and the sets are summed when rendered.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/http/router.h"

namespace fw::http {

class Metrics {
 public:
  explicit Metrics(const Router& router);

  // One answered request: its route (null when no route matched), the envelope code when the
  // answer was an envelope, the HTTP status and the time spent.
  void Record(const Route* route, std::optional<int> code, int status, double seconds);
  [[nodiscard]] std::string Render() const;
  // The sum of several sets made from the same router.
  [[nodiscard]] static std::string Render(const std::vector<const Metrics*>& sets);

  static constexpr std::array<double, 12> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1.0,  2.5,   5.0};

 private:
  static constexpr int kSlots = 32;
  static constexpr std::int64_t kEmpty = INT64_MIN;

  struct Slot {
    std::atomic<std::int64_t> key{kEmpty};
    std::atomic<std::uint64_t> count{0};
  };
  struct Stats {
    std::string route;
    std::string method;
    std::array<Slot, kSlots> slots;
    std::atomic<std::uint64_t> overflow{0};  // more distinct codes than slots
    std::array<std::atomic<std::uint64_t>, kBuckets.size()> buckets{};
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> micros{0};
  };

  Stats& StatsOf(const Route* route);

  std::deque<Stats> stats_;  // one per route, then one for unmatched requests
  std::unordered_map<const Route*, Stats*> by_route_;
};

}  // namespace fw::http

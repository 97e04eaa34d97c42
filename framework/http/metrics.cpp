#include "framework/http/metrics.h"

#include <cmath>

#include <fmt/format.h>

namespace fw::http {
namespace {

// Envelope codes are counted as themselves; plain answers (404, 413, 500, 503) by their status,
// far outside the range of envelope codes.
constexpr std::int64_t kPlainBase = std::int64_t{1} << 40;

std::string CodeLabel(std::int64_t key) {
  if (key >= kPlainBase) return fmt::format("http_{}", key - kPlainBase);
  return std::to_string(key);
}

}  // namespace

Metrics::Metrics(const Router& router) {
  for (const Route& route : router.routes()) {
    Stats& stats = stats_.emplace_back();
    stats.route = route.meta.path;
    stats.method = route.method;
    by_route_.emplace(&route, &stats);
  }
  Stats& unmatched = stats_.emplace_back();
  unmatched.route = "unmatched";
  unmatched.method = "";
}

Metrics::Stats& Metrics::StatsOf(const Route* route) {
  if (route != nullptr) {
    if (auto found = by_route_.find(route); found != by_route_.end()) return *found->second;
  }
  return stats_.back();
}

void Metrics::Record(const Route* route, std::optional<int> code, int status, double seconds) {
  Stats& stats = StatsOf(route);
  const std::int64_t key = code ? *code : kPlainBase + status;
  bool counted = false;
  for (Slot& slot : stats.slots) {
    std::int64_t current = slot.key.load(std::memory_order_acquire);
    if (current == kEmpty &&
        slot.key.compare_exchange_strong(current, key, std::memory_order_acq_rel)) {
      current = key;
    }
    if (current == key) {
      slot.count.fetch_add(1, std::memory_order_relaxed);
      counted = true;
      break;
    }
  }
  if (!counted) stats.overflow.fetch_add(1, std::memory_order_relaxed);

  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    if (seconds <= kBuckets[i]) stats.buckets[i].fetch_add(1, std::memory_order_relaxed);
  }
  stats.count.fetch_add(1, std::memory_order_relaxed);
  stats.micros.fetch_add(static_cast<std::uint64_t>(std::llround(seconds * 1e6)),
                         std::memory_order_relaxed);
}

std::string Metrics::Render() const {
  std::string out;
  out += "# HELP http_requests_total Answered requests by declared route, method and code.\n";
  out += "# TYPE http_requests_total counter\n";
  for (const Stats& stats : stats_) {
    for (const Slot& slot : stats.slots) {
      const std::int64_t key = slot.key.load(std::memory_order_acquire);
      if (key == kEmpty) continue;
      out += fmt::format("http_requests_total{{route=\"{}\",method=\"{}\",code=\"{}\"}} {}\n",
                         stats.route, stats.method, CodeLabel(key),
                         slot.count.load(std::memory_order_relaxed));
    }
    if (const auto overflow = stats.overflow.load(std::memory_order_relaxed); overflow > 0) {
      out += fmt::format("http_requests_total{{route=\"{}\",method=\"{}\",code=\"other\"}} {}\n",
                         stats.route, stats.method, overflow);
    }
  }
  out += "# HELP http_request_duration_seconds Time from reading a request to its answer.\n";
  out += "# TYPE http_request_duration_seconds histogram\n";
  for (const Stats& stats : stats_) {
    const auto count = stats.count.load(std::memory_order_relaxed);
    if (count == 0) continue;
    const std::string labels = fmt::format("route=\"{}\",method=\"{}\"", stats.route, stats.method);
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
      out += fmt::format("http_request_duration_seconds_bucket{{{},le=\"{}\"}} {}\n", labels,
                         kBuckets[i], stats.buckets[i].load(std::memory_order_relaxed));
    }
    out +=
        fmt::format("http_request_duration_seconds_bucket{{{},le=\"+Inf\"}} {}\n", labels, count);
    out += fmt::format("http_request_duration_seconds_sum{{{}}} {}\n", labels,
                       static_cast<double>(stats.micros.load(std::memory_order_relaxed)) / 1e6);
    out += fmt::format("http_request_duration_seconds_count{{{}}} {}\n", labels, count);
  }
  return out;
}

}  // namespace fw::http

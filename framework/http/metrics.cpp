/*
 * Counts answered requests per route and renders the counts as Prometheus text. The constructor
 * lays out one Stats per route plus a last one for unmatched requests, and that layout is fixed
 * afterwards. Record finds the Stats by the route's address and updates its atomics, while Render
 * adds up several sets by position and prints them. Counters are read one by one, so a scrape
 * during Record may catch them slightly out of step.
 */
#include "framework/http/metrics.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace fw::http {
namespace {

// Envelope codes are counted as themselves; plain answers (404, 413, 500, 503) by their status,
// far outside the range of envelope codes.
constexpr std::int64_t kPlainBase = std::int64_t{1} << 40;

// Reverses the key made in Record: 51 gives "51", and kPlainBase + 404 gives "http_404".
std::string CodeLabel(std::int64_t key) {
  if (key >= kPlainBase) return fmt::format("http_{}", key - kPlainBase);
  return std::to_string(key);
}

}  // namespace

// by_route_ keeps pointers into stats_, which stay valid because a deque does not move its
// elements when it grows at the end. Routes are keyed by address, so Record must be given the same
// Route objects.
Metrics::Metrics(const Router& router) {
  for (const Route& route : router.routes()) {
    Stats& stats = stats_.emplace_back();
    stats.route = route.meta.path;
    stats.method = route.method;
    by_route_.emplace(&route, &stats);
  }
  // This entry must be added last, since StatsOf falls back to stats_.back().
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
    // Claims the first free slot for a new code. If another thread wins the exchange, current
    // receives the key it stored, so the test below still recognises the same code. Slots are
    // never freed, so a key holds at most one slot per Stats.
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
  // All 32 slots hold other codes, so a 33rd distinct code is only counted in the shared overflow.
  if (!counted) stats.overflow.fetch_add(1, std::memory_order_relaxed);

  // Each bucket counts every request up to its bound, as Prometheus expects. A request of 0.003 s
  // raises the ten buckets from 0.005 to 5.0, and one of 7 s raises none and shows only in count.
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    if (seconds <= kBuckets[i]) stats.buckets[i].fetch_add(1, std::memory_order_relaxed);
  }
  stats.count.fetch_add(1, std::memory_order_relaxed);
  // Time is summed in whole microseconds so that an integer atomic can hold it; 0.0025 s adds
  // 2500.
  stats.micros.fetch_add(static_cast<std::uint64_t>(std::llround(seconds * 1e6)),
                         std::memory_order_relaxed);
}

std::string Metrics::Render() const {
  return Render(std::vector<const Metrics*>{this});
}

std::string Metrics::Render(const std::vector<const Metrics*>& sets) {
  std::string out;
  if (sets.empty()) return out;
  const Metrics& first = *sets.front();
  // The sets list the same routes in the same order; codes may sit in other slots.
  struct Sum {
    std::vector<std::pair<std::int64_t, std::uint64_t>> codes;
    std::uint64_t overflow = 0;
    std::array<std::uint64_t, kBuckets.size()> buckets{};
    std::uint64_t count = 0;
    std::uint64_t micros = 0;
  };
  // Sized and later labelled from the first set, so sets made from different routers would be
  // added under the wrong routes.
  std::vector<Sum> sums(first.stats_.size());
  for (const Metrics* set : sets) {
    for (std::size_t i = 0; i < sums.size() && i < set->stats_.size(); ++i) {
      const Stats& stats = set->stats_[i];
      Sum& sum = sums[i];
      for (const Slot& slot : stats.slots) {
        const std::int64_t key = slot.key.load(std::memory_order_acquire);
        if (key == kEmpty) continue;
        const auto n = slot.count.load(std::memory_order_relaxed);
        // Codes are matched by key, because each set fills its slots in the order in which it met
        // the codes.
        auto found = std::find_if(sum.codes.begin(), sum.codes.end(),
                                  [key](const auto& entry) { return entry.first == key; });
        if (found == sum.codes.end()) {
          sum.codes.emplace_back(key, n);
        } else {
          found->second += n;
        }
      }
      sum.overflow += stats.overflow.load(std::memory_order_relaxed);
      for (std::size_t b = 0; b < kBuckets.size(); ++b) {
        sum.buckets[b] += stats.buckets[b].load(std::memory_order_relaxed);
      }
      sum.count += stats.count.load(std::memory_order_relaxed);
      sum.micros += stats.micros.load(std::memory_order_relaxed);
    }
  }
  out += "# HELP http_requests_total Answered requests by declared route, method and code.\n";
  out += "# TYPE http_requests_total counter\n";
  for (std::size_t i = 0; i < sums.size(); ++i) {
    const Stats& stats = first.stats_[i];
    for (const auto& [key, n] : sums[i].codes) {
      // Doubled braces are fmt's escape for a literal brace around the labels.
      out += fmt::format("http_requests_total{{route=\"{}\",method=\"{}\",code=\"{}\"}} {}\n",
                         stats.route, stats.method, CodeLabel(key), n);
    }
    if (sums[i].overflow > 0) {
      out += fmt::format("http_requests_total{{route=\"{}\",method=\"{}\",code=\"other\"}} {}\n",
                         stats.route, stats.method, sums[i].overflow);
    }
  }
  out += "# HELP http_request_duration_seconds Time from reading a request to its answer.\n";
  out += "# TYPE http_request_duration_seconds histogram\n";
  for (std::size_t i = 0; i < sums.size(); ++i) {
    const Stats& stats = first.stats_[i];
    const Sum& sum = sums[i];
    // Routes without a request get no histogram lines, which keeps the output short.
    if (sum.count == 0) continue;
    const std::string labels = fmt::format("route=\"{}\",method=\"{}\"", stats.route, stats.method);
    for (std::size_t b = 0; b < kBuckets.size(); ++b) {
      // The buckets are already cumulative, so they are printed without a running total.
      out += fmt::format("http_request_duration_seconds_bucket{{{},le=\"{}\"}} {}\n", labels,
                         kBuckets[b], sum.buckets[b]);
    }
    // The +Inf bucket must equal the total count, so count serves for both lines.
    out += fmt::format("http_request_duration_seconds_bucket{{{},le=\"+Inf\"}} {}\n", labels,
                       sum.count);
    out += fmt::format("http_request_duration_seconds_sum{{{}}} {}\n", labels,
                       static_cast<double>(sum.micros) / 1e6);
    out += fmt::format("http_request_duration_seconds_count{{{}}} {}\n", labels, sum.count);
  }
  return out;
}

}  // namespace fw::http

// Values kept once per process and shared by every thread: immutable values
// (std::shared_ptr<const T>) in shards of least-recently-used maps (fw::cache::Lru), each shard
// under a short lock of its own, the whole store bounded by bytes, every value ending at an age
// of its own.
//
// - Stamps. A value is kept with the stamp it was made under (the generations of the data it was
//   read from, say) and its type, and found only by an ask with the same key, stamp and type.
// - One making per value. When a value is missing, the first ask makes it (reads it from the
//   database) while every other ask for the same key, stamp and type, on whatever thread, waits
//   for that one and takes what it made, kept or not: a fiber of an event loop parks (its loop
//   serves other sockets and fibers meanwhile and is woken through its inbox), a plain thread
//   blocks. When the making fails, each of them makes its own.
// - Admission. A made value that fits into its shard beside the others is kept. One that would
//   push others out is kept only when its key was asked for before (made and not kept, or pushed
//   out earlier): a value asked for once never pushes out the values asked for again and again.
// - Bound. Each of the shards holds at most max_bytes / shards (its values with their keys, and
//   the keys it remembers for the admission rule), so the store never holds more than max_bytes;
//   one value takes at most an eighth of its shard.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/cache/bytes.h"
#include "framework/cache/lru.h"
#include "framework/core/error.h"

namespace fw::cache {

// What a value was made under; 0 in the places its maker does not use.
inline constexpr std::size_t kStampSize = 4;
using Stamp = std::array<std::int64_t, kStampSize>;

struct StoreSettings {
  std::size_t max_bytes = 0;  // the whole store; 0 keeps nothing (makings are still shared)
  Clock::duration max_age = std::chrono::seconds(10);  // from the moment a value's making began
  std::size_t shards = 16;  // at most: fewer when max_bytes is small (each holds 256 KiB or more)
};

// What a store holds and has done (for /metrics).
struct StoreFigures {
  std::size_t bytes = 0;      // values, their keys and the remembered keys
  std::size_t values = 0;     // values held
  std::uint64_t found = 0;    // asks answered with a kept value
  std::uint64_t made = 0;     // values made (each one making for all who asked meanwhile)
  std::uint64_t joined = 0;   // asks that waited for another ask's making
  std::uint64_t refused = 0;  // made values not kept (asked for once, or too large)
  std::uint64_t evicted = 0;  // values pushed out for room
};

// Prometheus text of `figures`: gauges `<prefix>_bytes`, `_max_bytes`, `_values` and counters
// `_found_total`, `_read_total` (made), `_joined_total`, `_refused_total`, `_evicted_total`.
// `what` names the store's values in the help texts ("catalogue totals and pages").
std::string MetricsText(std::string_view prefix, std::string_view what, const StoreFigures& figures,
                        std::size_t max_bytes);

namespace detail {
// One tag per kept type: a value is handed out only as the type it was kept as.
template <class T>
const void* TypeTag() {
  static constexpr char tag = 0;
  return &tag;
}
}  // namespace detail

class Store {
 public:
  explicit Store(StoreSettings settings);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The kept value of `key` made under `stamp` as a T, or null.
  template <class T>
  std::shared_ptr<const T> Find(std::string_view key, const Stamp& stamp) {
    return std::static_pointer_cast<const T>(FindAny(key, detail::TypeTag<T>(), stamp));
  }

  // The value of `key` made under `stamp`: the kept one, or the one `make` (() -> Result<T>)
  // makes here or another ask is making (see the top of this file). `keep()` is asked once this
  // ask has made it: false keeps it from being kept (what it was read from changed meanwhile).
  template <class T, class Make, class Keep>
  fw::Result<std::shared_ptr<const T>> Get(std::string_view key, const Stamp& stamp, Make&& make,
                                           Keep&& keep);

  // Keeps `value`, made under `stamp` from `began` on, under the admission rule.
  template <class T>
  void Put(std::string_view key, const Stamp& stamp, std::shared_ptr<const T> value,
           Clock::time_point began) {
    const std::size_t bytes = Bytes(*value);
    PutAny(key, detail::TypeTag<T>(), stamp, std::move(value), bytes, began);
  }

  // Drops every value whose stamp `pred` holds for; answers how many.
  std::size_t EraseIf(const std::function<bool(const Stamp&)>& pred);

  [[nodiscard]] StoreFigures Figures() const;
  [[nodiscard]] std::size_t max_bytes() const { return settings_.max_bytes; }
  [[nodiscard]] std::size_t shards() const { return shards_.size(); }

 private:
  struct Shard;
  struct Flight;
  // What an ask for a missing value met: a kept value, the making it leads, or the value of the
  // making it waited for (null when that failed).
  struct Joined {
    std::shared_ptr<const void> value;
    std::shared_ptr<Flight> lead;
  };
  // Ends the making an ask leads: with its value, or (destroyed first) without one.
  class Leading {
   public:
    Leading(Store& store, std::string_view key, std::shared_ptr<Flight> flight)
        : store_(store), key_(key), flight_(std::move(flight)) {}
    ~Leading() {
      if (flight_) store_.Land(key_, *flight_, nullptr, 0, {}, false);
    }
    Leading(const Leading&) = delete;
    Leading& operator=(const Leading&) = delete;
    void Land(std::shared_ptr<const void> value, std::size_t bytes, Clock::time_point began,
              bool keep) {
      store_.Land(key_, *flight_, std::move(value), bytes, began, keep);
      flight_.reset();
    }

   private:
    Store& store_;
    std::string_view key_;
    std::shared_ptr<Flight> flight_;
  };

  Shard& ShardOf(std::size_t hash) const;
  std::shared_ptr<const void> FindAny(std::string_view key, const void* type, const Stamp& stamp);
  Joined Join(std::string_view key, const void* type, const Stamp& stamp);
  void Land(std::string_view key, Flight& flight, std::shared_ptr<const void> value,
            std::size_t bytes, Clock::time_point began, bool keep);
  void PutAny(std::string_view key, const void* type, const Stamp& stamp,
              std::shared_ptr<const void> value, std::size_t bytes, Clock::time_point began);

  StoreSettings settings_;
  std::vector<std::unique_ptr<Shard>> shards_;
  std::atomic<std::uint64_t> found_{0};
  std::atomic<std::uint64_t> made_{0};
  std::atomic<std::uint64_t> joined_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> evicted_{0};
};

template <class T, class Make, class Keep>
fw::Result<std::shared_ptr<const T>> Store::Get(std::string_view key, const Stamp& stamp,
                                                Make&& make, Keep&& keep) {
  Joined joined = Join(key, detail::TypeTag<T>(), stamp);
  if (joined.value) return std::static_pointer_cast<const T>(std::move(joined.value));
  if (!joined.lead) {
    // The making waited for failed: this ask makes its own, not kept.
    fw::Result<T> made = make();
    if (!made) return fw::Fail(made.error());
    return std::make_shared<const T>(std::move(*made));
  }
  Leading leading(*this, key, std::move(joined.lead));
  const auto began = Clock::now();
  fw::Result<T> made = make();
  if (!made) return fw::Fail(made.error());
  auto value = std::make_shared<const T>(std::move(*made));
  const std::size_t bytes = Bytes(*value);
  leading.Land(value, bytes, began, keep());
  return value;
}

}  // namespace fw::cache

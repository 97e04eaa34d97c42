#include "framework/cache/store.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "framework/io/wait.h"

namespace fw::cache {
namespace {

// A shard holds at least this much (fewer shards for a small bound), so that one value's eighth
// of a shard stays a useful size.
constexpr std::size_t kMinShardBytes = 256 * 1024;
// The largest share of a shard one value may take: 1/8.
constexpr std::size_t kLargestShare = 8;
// The share of a shard's room for the keys it remembers (1/32), and what one costs: its hash in
// a set node and in the order of remembering.
constexpr std::size_t kRememberedShare = 32;
constexpr std::size_t kRememberedCost = 64;

std::size_t HashOf(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

struct Entry {
  const void* type = nullptr;
  Stamp stamp{};
  std::shared_ptr<const void> value;
};

// The keys asked for before and not kept (by hash), the oldest forgotten first: a value whose
// key is here may push others out.
class Remembered {
 public:
  explicit Remembered(std::size_t capacity) : capacity_(capacity) {}
  void Add(std::size_t hash) {
    if (capacity_ == 0 || !keys_.insert(hash).second) return;
    order_.push_back(hash);
    while (order_.size() > capacity_) {
      keys_.erase(order_.front());
      order_.pop_front();
    }
  }
  // Whether `hash` was remembered; it is forgotten.
  bool Take(std::size_t hash) { return keys_.erase(hash) > 0; }
  [[nodiscard]] std::size_t bytes() const { return order_.size() * kRememberedCost; }

 private:
  std::size_t capacity_;
  std::unordered_set<std::size_t> keys_;
  std::deque<std::size_t> order_;  // may still hold hashes taken since: forgotten in turn
};

}  // namespace

struct Store::Flight {
  Flight(const void* t, const Stamp& s) : type(t), stamp(s) {}
  const void* type;
  Stamp stamp;
  std::vector<fw::io::Completion*> waiting;  // the asks parked or blocked until it lands
  std::shared_ptr<const void> value;         // what it made; null when the making failed
};

struct Store::Shard {
  Shard(std::size_t values_room, std::size_t remembered)
      : values(values_room), remembered(remembered) {}

  // Keeps `entry` under the admission rule (see store.h); counts what it refuses and pushes out.
  void Admit(std::string_view key, std::size_t hash, Entry entry, std::size_t bytes,
             Clock::time_point ends, std::atomic<std::uint64_t>& refused,
             std::atomic<std::uint64_t>& evicted) {
    const std::size_t cost = Lru<Entry>::Cost(key.size(), bytes);
    values.Erase(key);  // a value of another stamp
    if (cost > values.max_bytes() / kLargestShare) {
      refused.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    if (!values.Fits(cost) && !remembered.Take(hash)) {
      remembered.Add(hash);
      refused.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    values.Put(std::string(key), std::move(entry), bytes, ends, [&](const std::string& dropped) {
      remembered.Add(HashOf(dropped));
      evicted.fetch_add(1, std::memory_order_relaxed);
    });
  }

  mutable std::mutex mutex;
  Lru<Entry> values;
  Remembered remembered;
  // The makings under way, by key (one per stamp and type).
  std::unordered_map<std::string, std::vector<std::shared_ptr<Flight>>> flights;
};

Store::Store(StoreSettings settings) : settings_(settings) {
  const std::size_t count = std::clamp<std::size_t>(settings_.max_bytes / kMinShardBytes, 1,
                                                    std::max<std::size_t>(settings_.shards, 1));
  const std::size_t room = settings_.max_bytes / count;
  const std::size_t remembered_room = room / kRememberedShare;
  for (std::size_t i = 0; i < count; ++i) {
    shards_.push_back(
        std::make_unique<Shard>(room - remembered_room, remembered_room / kRememberedCost));
  }
}

Store::~Store() = default;

Store::Shard& Store::ShardOf(std::size_t hash) const {
  return *shards_[hash % shards_.size()];
}

std::shared_ptr<const void> Store::FindAny(std::string_view key, const void* type,
                                           const Stamp& stamp) {
  Shard& shard = ShardOf(HashOf(key));
  std::lock_guard lock(shard.mutex);
  const Entry* entry = shard.values.Find(key, Clock::now());
  if (entry == nullptr || entry->type != type || entry->stamp != stamp) return nullptr;
  found_.fetch_add(1, std::memory_order_relaxed);
  return entry->value;
}

Store::Joined Store::Join(std::string_view key, const void* type, const Stamp& stamp) {
  Shard& shard = ShardOf(HashOf(key));
  fw::io::Completion done;
  std::shared_ptr<Flight> waited;
  {
    std::lock_guard lock(shard.mutex);
    if (const Entry* entry = shard.values.Find(key, Clock::now());
        entry != nullptr && entry->type == type && entry->stamp == stamp) {
      found_.fetch_add(1, std::memory_order_relaxed);
      return {.value = entry->value, .lead = nullptr};
    }
    auto& flights = shard.flights[std::string(key)];
    for (const auto& flight : flights) {
      if (flight->type == type && flight->stamp == stamp) waited = flight;
    }
    if (!waited) {
      auto flight = std::make_shared<Flight>(type, stamp);
      flights.push_back(flight);
      made_.fetch_add(1, std::memory_order_relaxed);
      return {.value = nullptr, .lead = std::move(flight)};
    }
    waited->waiting.push_back(&done);
    joined_.fetch_add(1, std::memory_order_relaxed);
  }
  // Parks a fiber (its loop goes on), blocks a plain thread; Land signals it.
  done.Wait();
  return {.value = waited->value, .lead = nullptr};
}

void Store::Land(std::string_view key, Flight& flight, std::shared_ptr<const void> value,
                 std::size_t bytes, Clock::time_point began, bool keep) {
  const std::size_t hash = HashOf(key);
  Shard& shard = ShardOf(hash);
  std::vector<fw::io::Completion*> waiting;
  {
    std::lock_guard lock(shard.mutex);
    if (auto it = shard.flights.find(std::string(key)); it != shard.flights.end()) {
      std::erase_if(it->second, [&](const auto& f) { return f.get() == &flight; });
      if (it->second.empty()) shard.flights.erase(it);
    }
    flight.value = value;
    waiting = std::move(flight.waiting);
    if (value && keep) {
      shard.Admit(key, hash, Entry{.type = flight.type, .stamp = flight.stamp, .value = value},
                  bytes, began + settings_.max_age, refused_, evicted_);
    }
  }
  // Outside the lock: a woken ask may end (and its Completion with it) at once.
  for (fw::io::Completion* done : waiting) done->Signal();
}

void Store::PutAny(std::string_view key, const void* type, const Stamp& stamp,
                   std::shared_ptr<const void> value, std::size_t bytes, Clock::time_point began) {
  const std::size_t hash = HashOf(key);
  Shard& shard = ShardOf(hash);
  std::lock_guard lock(shard.mutex);
  shard.Admit(key, hash, Entry{.type = type, .stamp = stamp, .value = std::move(value)}, bytes,
              began + settings_.max_age, refused_, evicted_);
}

std::size_t Store::EraseIf(const std::function<bool(const Stamp&)>& pred) {
  std::size_t dropped = 0;
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard->mutex);
    dropped += shard->values.EraseIf([&](const Entry& entry) { return pred(entry.stamp); });
  }
  return dropped;
}

StoreFigures Store::Figures() const {
  StoreFigures out;
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard->mutex);
    out.bytes += shard->values.bytes() + shard->remembered.bytes();
    out.values += shard->values.size();
  }
  out.found = found_.load(std::memory_order_relaxed);
  out.made = made_.load(std::memory_order_relaxed);
  out.joined = joined_.load(std::memory_order_relaxed);
  out.refused = refused_.load(std::memory_order_relaxed);
  out.evicted = evicted_.load(std::memory_order_relaxed);
  return out;
}

std::string MetricsText(std::string_view prefix, std::string_view what, const StoreFigures& figures,
                        std::size_t max_bytes) {
  std::string out;
  auto add = [&](std::string_view name, const char* type, const std::string& help,
                 std::uint64_t value) {
    const std::string full = std::string(prefix) + std::string(name);
    out += "# HELP " + full + " " + help + "\n# TYPE " + full + " " + type + "\n" + full + " " +
           std::to_string(value) + "\n";
  };
  const std::string of(what);
  add("_bytes", "gauge", "Bytes the kept " + of + " take, with their keys.", figures.bytes);
  add("_max_bytes", "gauge", "The bound of those bytes for the whole process.", max_bytes);
  add("_values", "gauge", "Kept " + of + ".", figures.values);
  add("_found_total", "counter", "Asks for " + of + " answered from memory.", figures.found);
  add("_read_total", "counter",
      "The " + of + " read from the database (one read for every ask meanwhile).", figures.made);
  add("_joined_total", "counter", "Asks that waited for another ask's read of the same value.",
      figures.joined);
  add("_refused_total", "counter",
      "Read values not kept: asked for once where keeping would push others out, or too large.",
      figures.refused);
  add("_evicted_total", "counter", "Kept values pushed out for room.", figures.evicted);
  return out;
}

}  // namespace fw::cache

// A map bounded by the bytes it holds, dropping the least recently used entries first, whose
// entries also end at a time of their own. Not thread-safe: its owner keeps it under a lock of
// its own (a shard of fw::cache::Store) or on one thread.
//
// The bytes of an entry are what its owner says it holds (see fw::cache::Bytes) plus its key and
// the bookkeeping of the map; the sum of all entries never exceeds the bound. An entry larger
// than the whole bound is not stored.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace fw::cache {

using Clock = std::chrono::steady_clock;

template <class V>
class Lru {
 public:
  // What one entry costs besides its key and value: the list node and the index node.
  static constexpr std::size_t kEntryOverhead = 128;

  explicit Lru(std::size_t max_bytes) : max_bytes_(max_bytes) {}
  Lru(const Lru&) = delete;
  Lru& operator=(const Lru&) = delete;

  // What an entry of `key_size` key bytes whose value holds `bytes` costs against the bound.
  static constexpr std::size_t Cost(std::size_t key_size, std::size_t bytes) {
    return bytes + key_size + kEntryOverhead;
  }
  // Whether an entry of that cost fits beside the others, nothing dropped.
  [[nodiscard]] bool Fits(std::size_t cost) const { return bytes_ + cost <= max_bytes_; }

  // The value of `key` while it has not ended at `now`, made the most recently used; null when
  // there is none (an ended entry is dropped). The pointer holds until the next change.
  V* Find(std::string_view key, Clock::time_point now) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    auto entry = it->second;
    if (entry->ends <= now) {
      Drop(entry);
      return nullptr;
    }
    order_.splice(order_.begin(), order_, entry);
    return &entry->value;
  }

  // Stores `value` under `key` (in place of an entry of the same key) until `ends`; `bytes` is
  // what the value holds. Least recently used entries are dropped until it fits. False, and
  // nothing stored, when it alone is larger than the bound.
  bool Put(std::string key, V value, std::size_t bytes, Clock::time_point ends) {
    return Put(std::move(key), std::move(value), bytes, ends, [](const std::string&) {});
  }
  // The same, telling `dropped(key)` of each entry dropped for room.
  template <class Dropped>
  bool Put(std::string key, V value, std::size_t bytes, Clock::time_point ends, Dropped dropped) {
    const std::size_t cost = Cost(key.size(), bytes);
    Erase(key);
    if (cost > max_bytes_) return false;
    while (bytes_ + cost > max_bytes_ && !order_.empty()) {
      const auto last = std::prev(order_.end());
      dropped(std::as_const(last->key));
      Drop(last);
    }
    order_.push_front(Entry{std::move(key), std::move(value), cost, ends});
    auto entry = order_.begin();
    index_.emplace(std::string_view(entry->key), entry);
    bytes_ += cost;
    return true;
  }

  void Erase(std::string_view key) {
    auto it = index_.find(key);
    if (it != index_.end()) Drop(it->second);
  }

  // Drops every entry whose value `pred` holds for; answers how many.
  template <class Pred>
  std::size_t EraseIf(Pred pred) {
    std::size_t dropped = 0;
    for (auto entry = order_.begin(); entry != order_.end();) {
      auto next = std::next(entry);
      if (pred(std::as_const(entry->value))) {
        Drop(entry);
        ++dropped;
      }
      entry = next;
    }
    return dropped;
  }

  [[nodiscard]] std::size_t bytes() const { return bytes_; }
  [[nodiscard]] std::size_t size() const { return order_.size(); }
  [[nodiscard]] std::size_t max_bytes() const { return max_bytes_; }

 private:
  struct Entry {
    std::string key;
    V value;
    std::size_t cost;
    Clock::time_point ends;
  };
  using Iterator = typename std::list<Entry>::iterator;

  void Drop(Iterator entry) {
    bytes_ -= entry->cost;
    index_.erase(std::string_view(entry->key));
    order_.erase(entry);
  }

  const std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::list<Entry> order_;  // most recently used first
  // Views of the keys held by the list's entries, whose addresses do not move.
  std::unordered_map<std::string_view, Iterator> index_;
};

}  // namespace fw::cache

#include "internal/logic/catalogue/catalogue.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <charconv>

#include "framework/db/transaction.h"
#include "framework/io/loop.h"

namespace logic::catalogue {
namespace {

using Clock = std::chrono::steady_clock;

// Each key's number, made the current time in microseconds when the key is missing (a fresh
// Redis, or one that lost its keys), so a number never comes back.
constexpr const char* kReadScript =
    "local out = {} "
    "local now = nil "
    "for i = 1, #KEYS do "
    "local g = tonumber(redis.call('GET', KEYS[i]) or '') "
    "if not g then "
    "if not now then local t = redis.call('TIME') "
    "now = tonumber(t[1]) * 1000000 + tonumber(t[2]) end "
    "g = now "
    "redis.call('SET', KEYS[i], string.format('%d', g)) "
    "end "
    "out[i] = g "
    "end "
    "return out";

// Each key's number moved on: to the current time in microseconds, or one more than before when
// that is larger; the new numbers.
constexpr const char* kMoveScript =
    "local t = redis.call('TIME') "
    "local now = tonumber(t[1]) * 1000000 + tonumber(t[2]) "
    "local out = {} "
    "for i = 1, #KEYS do "
    "local g = tonumber(redis.call('GET', KEYS[i]) or '0') or 0 "
    "local n = now "
    "if g >= n then n = g + 1 end "
    "redis.call('SET', KEYS[i], string.format('%d', n)) "
    "out[i] = n "
    "end "
    "return out";

// The largest share of a loop's room one value may take: 1/8.
constexpr std::size_t kLargestShare = 8;

// A generation as Redis holds it; 0 for a missing or unreadable one.
std::int64_t WholeNumber(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), number);
  return ec == std::errc() && end == value->data() + value->size() ? number : 0;
}

// The pause between two tries of a move that Redis did not take.
constexpr std::chrono::milliseconds kMoveRetry{50};
// Beyond cache.maxAgeMs, what a write whose move failed waits more: the clocks of two processes
// measure the same span a little apart.
constexpr std::chrono::milliseconds kMoveSlack{20};

std::string PartName(std::size_t part) {
  return part == static_cast<std::size_t>(Part::kBooks) ? "books" : "chapters";
}

// A reader in the middle of a wait for the fiber that reads a value.
struct Flight {
  std::vector<fw::io::Parking*> waiting;
};

}  // namespace

namespace detail {
Clock::time_point Now() {
  return Clock::now();
}
}  // namespace detail

struct Catalogue::Entry {
  const void* type = nullptr;
  Generations generations{};  // 0 for the parts the value was not read from
  std::shared_ptr<const void> value;
};

struct Catalogue::Figures {
  std::atomic<std::size_t> bytes{0};
  std::atomic<std::size_t> entries{0};
  std::atomic<std::uint64_t> found{0};
  std::atomic<std::uint64_t> read{0};
  std::atomic<std::uint64_t> bypassed{0};
};

struct Catalogue::Loop {
  Loop(std::size_t max_bytes, Figures* slot) : values(max_bytes), figures(slot) {}
  // After every change of the map: its size for the scrapes.
  void Note() {
    if (figures == nullptr) return;
    figures->bytes.store(values.bytes(), std::memory_order_relaxed);
    figures->entries.store(values.size(), std::memory_order_relaxed);
  }
  Generations latest{};  // the newest generations this loop has met
  fw::cache::Lru<Entry> values;
  std::unordered_map<std::string, Flight> flights;  // values being read, by key
  Figures* figures;                                 // this loop's figures, or null
};

std::string KeyText(std::string_view text) {
  return std::to_string(text.size()) + ":" + std::string(text);
}

Catalogue::Catalogue(fw::redis::Pool* redis, std::string_view space, Settings settings)
    : redis_(redis), settings_(settings) {
  settings_.loops = std::max(settings_.loops, 1);
  figures_ = std::make_unique<Figures[]>(static_cast<std::size_t>(settings_.loops));
  loops_ = std::make_unique<fw::io::LoopLocal<Loop>>([this] {
    const auto share = static_cast<std::size_t>(settings_.max_bytes / settings_.loops);
    const int index = fw::io::Loop::Current()->index();
    Figures* slot = index >= 0 && index < settings_.loops ? &figures_[index] : nullptr;
    return std::make_unique<Loop>(share, slot);
  });
  for (std::size_t part = 0; part < kParts; ++part) {
    keys_.push_back("catalogue:" + std::string(space) + ":" + PartName(part));
  }
}

Catalogue::~Catalogue() = default;

Catalogue::Loop* Catalogue::Here() const {
  if (redis_ == nullptr || settings_.max_bytes <= 0 || settings_.max_age_ms <= 0) return nullptr;
  if (!fw::io::CanPark()) return nullptr;
  return loops_->Current();
}

void Catalogue::Count(Loop& loop, bool found) const {
  if (loop.figures == nullptr) return;
  (found ? loop.figures->found : loop.figures->read).fetch_add(1, std::memory_order_relaxed);
}

void Catalogue::Bypassed(Loop* loop) const {
  if (loop != nullptr && loop->figures != nullptr) {
    loop->figures->bypassed.fetch_add(1, std::memory_order_relaxed);
  }
}

std::string Catalogue::Metrics() const {
  std::size_t bytes = 0;
  std::size_t entries = 0;
  std::uint64_t found = 0;
  std::uint64_t read = 0;
  std::uint64_t bypassed = 0;
  for (int i = 0; i < settings_.loops; ++i) {
    bytes += figures_[i].bytes.load(std::memory_order_relaxed);
    entries += figures_[i].entries.load(std::memory_order_relaxed);
    found += figures_[i].found.load(std::memory_order_relaxed);
    read += figures_[i].read.load(std::memory_order_relaxed);
    bypassed += figures_[i].bypassed.load(std::memory_order_relaxed);
  }
  std::string out;
  auto add = [&](const char* name, const char* type, const char* help, std::uint64_t value) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" +
           name + " " + std::to_string(value) + "\n";
  };
  add("brimlet_catalogue_cache_bytes", "gauge",
      "Bytes the catalogue cache's values take, all event loops together.", bytes);
  add("brimlet_catalogue_cache_max_bytes", "gauge", "The bound of those bytes (cache.maxBytes).",
      static_cast<std::uint64_t>(std::max<std::int64_t>(settings_.max_bytes, 0)));
  add("brimlet_catalogue_cache_values", "gauge", "Values the catalogue cache holds.", entries);
  add("brimlet_catalogue_cache_found_total", "counter",
      "Totals and pages served from the catalogue cache.", found);
  add("brimlet_catalogue_cache_read_total", "counter",
      "Totals and pages the catalogue cache read from the database.", read);
  add("brimlet_catalogue_cache_bypassed_total", "counter",
      "List requests read without the catalogue cache (Redis not read, an older generation).",
      bypassed);
  return out;
}

LoopUse Catalogue::Use() const {
  Loop* loop = Here();
  if (loop == nullptr) return {};
  return {.bytes = loop->values.bytes(),
          .entries = loop->values.size(),
          .max_bytes = loop->values.max_bytes()};
}

std::optional<Generations> Catalogue::Read(const fw::Ctx& ctx) const {
  auto usable = [](const std::vector<std::int64_t>& values) {
    return values.size() == kParts &&
           std::all_of(values.begin(), values.end(), [](std::int64_t g) { return g > 0; });
  };
  auto as_generations = [](const std::vector<std::int64_t>& values) {
    Generations out{};
    std::copy_n(values.begin(), kParts, out.begin());
    return out;
  };
  fw::RequestState* state = ctx.request();
  if (state != nullptr) {
    // Read with the token, or earlier in this request; -1: Redis did not answer this request.
    if (usable(state->generations)) return as_generations(state->generations);
    if (state->generations.size() == kParts && state->generations.front() < 0) return {};
  }
  // One MGET; the script that sets missing numbers only when one is missing (a fresh Redis).
  auto values = redis_->MGet(keys_);
  if (!values) {
    spdlog::debug("catalogue: generations not read ({}): lists read the database",
                  values.error().What());
    if (state != nullptr) state->generations.assign(kParts, -1);
    return {};
  }
  fw::Result<std::vector<std::int64_t>> read = std::vector<std::int64_t>();
  for (const auto& value : *values) read->push_back(WholeNumber(value));
  if (!usable(*read)) read = redis_->EvalInts(kReadScript, keys_, {});
  if (!read || !usable(*read)) {
    spdlog::debug("catalogue: generations not read ({}): lists read the database",
                  read ? "unexpected reply" : read.error().What());
    if (state != nullptr) state->generations.assign(kParts, -1);
    return {};
  }
  if (state != nullptr) state->generations = *read;
  return as_generations(*read);
}

bool Catalogue::Meet(Loop& loop, Parts parts, const Generations& generations) const {
  for (std::size_t part = 0; part < kParts; ++part) {
    if (!parts.has(part)) continue;
    // Read before a newer generation this loop met: neither served nor kept.
    if (generations[part] < loop.latest[part]) return false;
    if (generations[part] > loop.latest[part]) {
      const std::int64_t now = generations[part];
      loop.values.EraseIf([&](const Entry& entry) {
        return entry.generations[part] != 0 && entry.generations[part] != now;
      });
      loop.latest[part] = now;
      loop.Note();
    }
  }
  return true;
}

std::shared_ptr<const void> Catalogue::FindAny(Loop& loop, const std::string& key, const void* type,
                                               Parts parts, const Generations& generations) const {
  const std::size_t before = loop.values.size();
  Entry* entry = loop.values.Find(key, detail::Now());
  if (loop.values.size() != before) loop.Note();  // an ended value went
  if (entry == nullptr || entry->type != type) return nullptr;
  for (std::size_t part = 0; part < kParts; ++part) {
    if (parts.has(part) && entry->generations[part] != generations[part]) return nullptr;
  }
  return entry->value;
}

void Catalogue::StoreAny(Loop& loop, std::string key, const void* type, Parts parts,
                         const Generations& generations, std::shared_ptr<const void> value,
                         std::size_t bytes, Clock::time_point began) const {
  // One value never takes more than an eighth of the loop's room (a page of a thousand rows
  // would push out the many small ones that are asked for more).
  if (bytes > loop.values.max_bytes() / kLargestShare) return;
  Entry entry{.type = type, .generations = {}, .value = std::move(value)};
  for (std::size_t part = 0; part < kParts; ++part) {
    if (!parts.has(part)) continue;
    // The loop met a newer generation while this value was read: it is not kept.
    if (generations[part] != loop.latest[part]) return;
    entry.generations[part] = generations[part];
  }
  loop.values.Put(std::move(key), std::move(entry), bytes,
                  began + std::chrono::milliseconds(settings_.max_age_ms));
  loop.Note();
}

bool Catalogue::Lead(Loop& loop, const std::string& key) const {
  auto it = loop.flights.find(key);
  if (it == loop.flights.end()) {
    loop.flights.emplace(key, Flight{});
    return true;
  }
  fw::io::Parking parking;
  it->second.waiting.push_back(&parking);
  parking.Park();
  return false;
}

void Catalogue::Done(Loop& loop, const std::string& key) const {
  auto it = loop.flights.find(key);
  if (it == loop.flights.end()) return;
  const std::vector<fw::io::Parking*> waiting = std::move(it->second.waiting);
  loop.flights.erase(it);
  for (fw::io::Parking* parking : waiting) parking->Wake();
}

std::string Catalogue::SharedKey(const std::string& key, Parts parts,
                                 const Generations& generations) const {
  std::string out = keys_.front() + ":total";
  for (std::size_t part = 0; part < kParts; ++part) {
    out += ":" + (parts.has(part) ? std::to_string(generations[part]) : std::string("-"));
  }
  return out + ":" + key;
}

std::optional<std::int64_t> Catalogue::FindShared(const std::string& key) const {
  auto found = redis_->MGet({key});
  if (!found || found->size() != 1 || !found->front()) return {};
  const std::string& text = *found->front();
  std::int64_t total = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), total);
  if (ec != std::errc() || end != text.data() + text.size() || total < 0) return {};
  return total;
}

void Catalogue::LeaveShared(const std::string& key, std::int64_t value,
                            Clock::time_point began) const {
  // It ends no later than a value of this loop read at the same time would.
  const auto left = std::chrono::milliseconds(settings_.max_age_ms) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(detail::Now() - began);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count();
  if (seconds < 1) return;
  if (auto left_there = redis_->SetEx(key, seconds, std::to_string(value)); !left_there) {
    spdlog::debug("catalogue: total not left in Redis: {}", left_there.error().What());
  }
}

void Catalogue::Changed(const fw::Ctx& ctx, Parts parts) const {
  if (redis_ == nullptr) return;
  fw::db::AfterCommit(ctx, [this, parts] { Move(parts); });
}

void Catalogue::Touch() const {
  if (redis_ != nullptr) Move({Part::kBooks, Part::kChapters});
}

void Catalogue::Move(Parts parts) const {
  std::vector<std::string> keys;
  for (std::size_t part = 0; part < kParts; ++part) {
    if (parts.has(part)) keys.push_back(keys_[part]);
  }
  if (keys.empty()) return;
  const auto until = detail::Now() +
                     std::chrono::milliseconds(std::max<std::int64_t>(settings_.max_age_ms, 0)) +
                     kMoveSlack;
  bool warned = false;
  for (;;) {
    auto moved = redis_->EvalInts(kMoveScript, keys, {});
    if (moved) {
      if (warned) spdlog::warn("catalogue: generations moved on at a later try");
      return;
    }
    if (!warned) {
      spdlog::warn(
          "catalogue: generations not moved after a write ({}); its answer waits until they are, "
          "or until every value cached before it has ended",
          moved.error().What());
      warned = true;
    }
    if (detail::Now() >= until) {
      spdlog::warn("catalogue: generations not moved; every value cached before the write ended");
      return;
    }
    fw::io::SleepFor(kMoveRetry);
  }
}

}  // namespace logic::catalogue

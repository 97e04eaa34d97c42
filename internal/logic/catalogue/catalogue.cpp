#include "internal/logic/catalogue/catalogue.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <charconv>

#include <openssl/evp.h>

#include "framework/db/transaction.h"
#include "framework/io/wait.h"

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

// The store's shards: each a map under a lock of its own, so that the event loops seldom meet on
// one.
constexpr std::size_t kShards = 16;

std::string PartName(std::size_t part) {
  return part == static_cast<std::size_t>(Part::kBooks) ? "books" : "chapters";
}

// The SHA-256 of `text` in hexadecimal: the name of a shared total's key in Redis (a
// statement's key may be long).
std::string Digest(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

}  // namespace

Catalogue::Catalogue(fw::redis::Pool* redis, std::string_view space, Settings settings)
    : redis_(redis), settings_(settings) {
  for (std::size_t part = 0; part < kParts; ++part) {
    keys_.push_back("catalogue:" + std::string(space) + ":" + PartName(part));
  }
  if (redis_ != nullptr && settings_.max_bytes > 0 && settings_.max_age_ms > 0) {
    store_ = std::make_unique<fw::cache::Store>(
        fw::cache::StoreSettings{.max_bytes = static_cast<std::size_t>(settings_.max_bytes),
                                 .max_age = std::chrono::milliseconds(settings_.max_age_ms),
                                 .shards = kShards});
  }
}

Catalogue::~Catalogue() = default;

void Catalogue::Bypassed() const {
  bypassed_.fetch_add(1, std::memory_order_relaxed);
}

fw::cache::StoreFigures Catalogue::Figures() const {
  return store_ != nullptr ? store_->Figures() : fw::cache::StoreFigures{};
}

std::string Catalogue::Metrics() const {
  std::string out = fw::cache::MetricsText("brimlet_catalogue_cache", "catalogue totals and pages",
                                           Figures(), store_ != nullptr ? store_->max_bytes() : 0);
  out +=
      "# HELP brimlet_catalogue_cache_bypassed_total List requests read without the catalogue "
      "cache (Redis not read, an older generation).\n"
      "# TYPE brimlet_catalogue_cache_bypassed_total counter\n"
      "brimlet_catalogue_cache_bypassed_total " +
      std::to_string(bypassed_.load(std::memory_order_relaxed)) + "\n";
  return out;
}

bool Catalogue::KeepsRows(Rows rows, const fw::db::Query& query) const {
  if (rows != Rows::kFirstPages || settings_.first_pages <= 0) return false;
  // Without a window the page is the whole list: the first.
  const std::int64_t size = query.limit().value_or(0);
  if (size <= 0) return true;
  return query.offset().value_or(0) / size < settings_.first_pages;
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
  using State = fw::CacheGenerations::State;
  if (state != nullptr) {
    // Read with the token, or earlier in this request.
    if (state->generations.state == State::kRead && usable(state->generations.values)) {
      return as_generations(state->generations.values);
    }
    if (state->generations.state == State::kFailed) return {};
  }
  auto failed = [&](std::string_view why) -> std::optional<Generations> {
    spdlog::debug("catalogue: generations not read ({}): lists read the database", why);
    if (state != nullptr) state->generations.state = State::kFailed;
    return {};
  };
  // One MGET; the script that sets missing numbers only when one is missing (a fresh Redis).
  auto values = redis_->MGet(keys_);
  if (!values) return failed(values.error().What());
  fw::Result<std::vector<std::int64_t>> read = std::vector<std::int64_t>();
  for (const auto& value : *values) read->push_back(WholeNumber(value));
  if (!usable(*read)) read = redis_->EvalInts(kReadScript, keys_, {});
  if (!read) return failed(read.error().What());
  if (!usable(*read)) return failed("unexpected reply");
  const Generations out = as_generations(*read);
  if (state != nullptr) state->generations.Set(std::move(*read));
  return out;
}

bool Catalogue::Meet(Parts parts, const Generations& generations) const {
  for (std::size_t part = 0; part < kParts; ++part) {
    if (!parts.has(part)) continue;
    const std::int64_t mine = generations[part];
    std::int64_t seen = latest_[part].load(std::memory_order_acquire);
    while (seen < mine && !latest_[part].compare_exchange_weak(seen, mine)) {
    }
    // Read before a newer generation this process met: neither served nor kept.
    if (seen > mine) return false;
    if (seen < mine) {
      // This ask moved the process on: the values of older generations go.
      store_->EraseIf([part, mine](const fw::cache::Stamp& stamp) {
        return stamp[part] != 0 && stamp[part] < mine;
      });
    }
  }
  return true;
}

bool Catalogue::Current(Parts parts, const Generations& generations) const {
  for (std::size_t part = 0; part < kParts; ++part) {
    if (parts.has(part) && latest_[part].load(std::memory_order_acquire) != generations[part]) {
      return false;
    }
  }
  return true;
}

std::string Catalogue::SharedKey(const std::string& key, Parts parts,
                                 const Generations& generations) const {
  std::string out = keys_.front() + ":total";
  for (std::size_t part = 0; part < kParts; ++part) {
    out += ":" + (parts.has(part) ? std::to_string(generations[part]) : std::string("-"));
  }
  return out + ":" + Digest(key);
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
  // It ends no later than a value of this process read at the same time would.
  const auto left = std::chrono::milliseconds(settings_.max_age_ms) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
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
  const auto until = Clock::now() +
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
    if (Clock::now() >= until) {
      spdlog::warn("catalogue: generations not moved; every value cached before the write ended");
      return;
    }
    fw::io::SleepFor(kMoveRetry);
  }
}

}  // namespace logic::catalogue

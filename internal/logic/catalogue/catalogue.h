// The catalogue lists' totals and first pages, kept once per server process and exact across
// every server process.
//
// Generations. Redis holds one number per part of the catalogue (books with their authors and
// categories; chapters): "catalogue:<database>:books" and "...:chapters". Every unit of work
// that changes what a list of a part shows (a total, a row) moves the part's number on after
// its COMMIT and before its answer (Changed). A request that lists the catalogue reads the
// numbers once: in the round trip of its token check on the catalogue's list routes
// (middleware::ReadAlong), else in one MGET of its own when its list first asks; a request that
// lists nothing reads none. A kept value holds the numbers it was read under and is served only
// to a request that read the same: a write acknowledged by any process has moved the number
// before its client could send the next request, so no request after it is served what was read
// before it. A number is the time of the move in microseconds, or one more than the number
// before when that is larger, so it never comes back after Redis lost its keys (they start again
// at the current time) or went back to a snapshot.
//
// Kept values. The process keeps one copy of each, shared by all its event loops, in a
// fw::cache::Store of cache.maxBytes (shards of least-recently-used maps under short locks):
// totals of a list's conditions, and the rows of its first pages (cache.firstPages). The key of
// a value is the statement that reads it (fw::db::Query::CountKey, RowsKey: the table, the
// conditions with their values, the columns, the order, the window), never a text written
// beside the query. One ask of the whole process reads a missing value while every other ask for
// it waits (a fiber parks, its loop goes on); a value read once is kept when it fits beside the
// others, else only when it is read again. When the process meets newer numbers it drops its
// values of older ones.
//
// When Redis cannot be read, lists read the database as they would without the cache, and
// nothing is kept. When Redis does not take a write's move, the write is answered only once it
// did (tried again every 50 ms) or once cache.maxAgeMs has passed since the COMMIT: every value
// is kept at most cache.maxAgeMs from the moment its reading began, so by then no process holds
// a value read before the write.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/cache/store.h"
#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "framework/redis/redis.h"

namespace logic::catalogue {

// A part of the catalogue with a generation of its own.
enum class Part : std::size_t {
  kBooks = 0,     // books, and the authors and categories their lists show
  kChapters = 1,  // chapters
};
inline constexpr std::size_t kParts = 2;
static_assert(kParts <= fw::cache::kStampSize);

// The parts a kept value was read from.
class Parts {
 public:
  constexpr Parts(std::initializer_list<Part> parts) {
    for (Part p : parts) bits_ |= 1u << static_cast<std::size_t>(p);
  }
  [[nodiscard]] constexpr bool has(Part p) const {
    return (bits_ & (1u << static_cast<std::size_t>(p))) != 0;
  }
  [[nodiscard]] constexpr bool has(std::size_t p) const { return (bits_ & (1u << p)) != 0; }

 private:
  unsigned bits_ = 0;
};

inline constexpr std::int64_t kDefaultMaxBytes = 128LL * 1024 * 1024;
inline constexpr std::int64_t kDefaultFirstPages = 5;
inline constexpr std::int64_t kDefaultMaxAgeMs = 10000;

struct Settings {
  std::int64_t max_bytes = kDefaultMaxBytes;      // cache.maxBytes: the whole process; 0: off
  std::int64_t first_pages = kDefaultFirstPages;  // cache.firstPages: pages whose rows are kept
  std::int64_t max_age_ms = kDefaultMaxAgeMs;     // cache.maxAgeMs: the longest a value is kept
};

// The generations a request read: one per part.
using Generations = std::array<std::int64_t, kParts>;

// Which values of a list page are kept.
enum class Rows {
  kRead,        // the total only; the rows are read for every request
  kFirstPages,  // the rows too, on pages 1 to cache.firstPages
};

class Catalogue {
 public:
  // `redis` (may be null: no cache, no moves) must outlive this object; `space` names the
  // database, so that two databases on one Redis have numbers of their own.
  Catalogue(fw::redis::Pool* redis, std::string_view space, Settings settings);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  [[nodiscard]] const Settings& settings() const { return settings_; }
  // The Redis keys of the generations, in the order of Part (what the token check reads along).
  [[nodiscard]] const std::vector<std::string>& GenerationKeys() const { return keys_; }

  // ---- Writes

  // The unit of work `ctx` carries (or the statement just made, when it carries none) changed
  // what lists of `parts` show: their generations move on after its COMMIT, before its answer.
  void Changed(const fw::Ctx& ctx, Parts parts) const;
  // Rows were written behind the services (a test's fixture, an operator's statement): every
  // generation moves on now. Without it such rows show in every list within cache.maxAgeMs.
  void Touch() const;

  // ---- Reads

  // A page of `query` (paged and with its relations, as the list reads it) and the total of its
  // conditions, read from `parts`. The total is the kept one, or else worked out from the page
  // when the page tells it (a first page that is not full, a later page with rows that is not
  // full), or else counted, and kept. The rows are kept too as `rows` says. Without a cache for
  // this request (cache off, Redis not readable), count and page as CountAndPage does.
  template <fw::db::Record Rec>
  fw::Result<fw::db::Paged<Rec>> Page(const fw::Ctx& ctx, Parts parts, const fw::db::Query& query,
                                      Rows rows) const;

  // What the process's store holds and did (zeros with the cache off).
  [[nodiscard]] fw::cache::StoreFigures Figures() const;
  // Those figures as lines of /metrics, and the list requests served without the cache.
  [[nodiscard]] std::string Metrics() const;

 private:
  // The generations for this request, read once per request; none when the cache cannot serve
  // it.
  std::optional<Generations> Read(const fw::Ctx& ctx) const;
  // Whether values of `generations` may be served and kept (none of them older than the newest
  // this process met); meeting newer ones drops the values of older ones.
  bool Meet(Parts parts, const Generations& generations) const;
  // Whether `generations` are still the newest this process met (a value read under them may be
  // kept).
  bool Current(Parts parts, const Generations& generations) const;
  // Whether the rows of this page of `query` are kept.
  bool KeepsRows(Rows rows, const fw::db::Query& query) const;
  // Moves the generations of `parts` on (the hook after a COMMIT).
  void Move(Parts parts) const;
  // A list read without the cache.
  void Bypassed() const;

  // A total that the store does not hold: from Redis, where the first process that counted it
  // left it for the others (under its generations, for what is left of cache.maxAgeMs), else
  // counted by `count` and left there.
  template <class Count>
  fw::Result<std::int64_t> SharedCount(const std::string& key, Parts parts,
                                       const Generations& generations, Count&& count) const {
    const auto began = std::chrono::steady_clock::now();
    const std::string shared = SharedKey(key, parts, generations);
    if (auto found = FindShared(shared)) return *found;
    fw::Result<std::int64_t> counted = count();
    if (counted) LeaveShared(shared, *counted, began);
    return counted;
  }
  std::string SharedKey(const std::string& key, Parts parts, const Generations& generations) const;
  std::optional<std::int64_t> FindShared(const std::string& key) const;
  void LeaveShared(const std::string& key, std::int64_t value,
                   std::chrono::steady_clock::time_point began) const;

  template <fw::db::Record Rec>
  fw::Result<fw::db::Paged<Rec>> ReadPage(Parts parts, const Generations& generations,
                                          const std::string& total_key,
                                          const fw::db::Query& query) const;

  fw::redis::Pool* redis_;
  Settings settings_;
  std::vector<std::string> keys_;
  // The kept values; null with the cache off.
  std::unique_ptr<fw::cache::Store> store_;
  // The newest generations this process met, per part.
  mutable std::array<std::atomic<std::int64_t>, kParts> latest_{};
  mutable std::atomic<std::uint64_t> bypassed_{0};
};

// ---- Inline parts

// Makes the reads of a request causal (fw::RequestState::causal) while it lives.
class CausalScope {
 public:
  explicit CausalScope(const fw::Ctx& ctx) : request_(ctx.request()) {
    if (request_ != nullptr) {
      before_ = request_->causal;
      request_->causal = true;
    }
  }
  ~CausalScope() {
    if (request_ != nullptr) request_->causal = before_;
  }
  CausalScope(const CausalScope&) = delete;
  CausalScope& operator=(const CausalScope&) = delete;

 private:
  fw::RequestState* request_;
  bool before_ = false;
};

// The rows of a page with its total, as the store keeps them.
template <class Rec>
struct KeptPage {
  std::int64_t total = 0;
  std::vector<Rec> list;
  static auto Fields() {
    return std::tuple{fw::Field("total", &KeptPage::total, "", ""),
                      fw::Field("list", &KeptPage::list, "", "")};
  }
};

// The stamp of a value read from `parts` under `generations` (0 for the other parts).
inline fw::cache::Stamp StampOf(Parts parts, const Generations& generations) {
  fw::cache::Stamp stamp{};
  for (std::size_t part = 0; part < kParts; ++part) {
    if (parts.has(part)) stamp[part] = generations[part];
  }
  return stamp;
}

template <fw::db::Record Rec>
fw::Result<fw::db::Paged<Rec>> Catalogue::ReadPage(Parts parts, const Generations& generations,
                                                   const std::string& total_key,
                                                   const fw::db::Query& query) const {
  const auto began = std::chrono::steady_clock::now();
  const fw::cache::Stamp stamp = StampOf(parts, generations);
  auto kept_total = store_->Find<std::int64_t>(total_key, stamp);
  auto rows = query.template AllAs<Rec>();
  if (!rows) return fw::Fail(rows.error());
  fw::db::Paged<Rec> out;
  const auto size = static_cast<std::int64_t>(rows->size());
  out.list = std::move(*rows);
  if (kept_total) {
    out.total = *kept_total;
    return out;
  }
  // A page that is not full ends the list: the total is its offset and its rows (a page past
  // the end, empty, tells nothing but on the first page).
  const std::int64_t offset = query.offset().value_or(0);
  const bool ends = query.limit() && size < *query.limit() && (size > 0 || offset == 0);
  if (ends) {
    out.total = offset + size;
    if (Current(parts, generations)) {
      store_->Put(total_key, stamp, std::make_shared<const std::int64_t>(out.total), began);
    }
    return out;
  }
  auto total = store_->Get<std::int64_t>(
      total_key, stamp,
      [&]() -> fw::Result<std::int64_t> {
        return SharedCount(total_key, parts, generations, [&] { return query.Count(); });
      },
      [&] { return Current(parts, generations); });
  if (!total) return fw::Fail(total.error());
  out.total = **total;
  if (out.total == 0) out.list.clear();
  return out;
}

template <fw::db::Record Rec>
fw::Result<fw::db::Paged<Rec>> Catalogue::Page(const fw::Ctx& ctx, Parts parts,
                                               const fw::db::Query& query, Rows rows) const {
  if (store_ == nullptr) return query.template CountAndPage<Rec>();
  const std::optional<Generations> generations = Read(ctx);
  if (!generations || !Meet(parts, *generations)) {
    Bypassed();
    return query.template CountAndPage<Rec>();
  }
  // A query the database would refuse answers as it does without the cache.
  auto total_key = [&]() -> fw::Result<std::string> {
    auto key = query.CountKey();
    if (!key) return fw::Fail(key.error());
    return "n\x1f" + *key;
  };
  // What is read now is kept and served to every caller: it must see every write acknowledged
  // before this request, whichever node of a cluster made it.
  CausalScope causal(ctx);
  if (!KeepsRows(rows, query)) {
    auto key = total_key();
    if (!key) return query.template CountAndPage<Rec>();
    return ReadPage<Rec>(parts, *generations, *key, query);
  }
  auto rows_key = query.template RowsKey<Rec>();
  if (!rows_key) return query.template CountAndPage<Rec>();
  auto page = store_->Get<KeptPage<Rec>>(
      "r\x1f" + *rows_key, StampOf(parts, *generations),
      [&]() -> fw::Result<KeptPage<Rec>> {
        auto key = total_key();
        auto read = key ? ReadPage<Rec>(parts, *generations, *key, query)
                        : query.template CountAndPage<Rec>();
        if (!read) return fw::Fail(read.error());
        return KeptPage<Rec>{.total = read->total, .list = std::move(read->list)};
      },
      [&] { return Current(parts, *generations); });
  if (!page) return fw::Fail(page.error());
  return fw::db::Paged<Rec>{.list = (*page)->list, .total = (*page)->total};
}

// The same through the catalogue every service that writes or lists catalogue rows is built
// with (a required dependency: no service can forget to move the generations by lacking one).
inline void Changed(const Catalogue& catalogue, const fw::Ctx& ctx, Parts parts) {
  catalogue.Changed(ctx, parts);
}
template <fw::db::Record Rec>
fw::Result<fw::db::Paged<Rec>> Page(const Catalogue& catalogue, const fw::Ctx& ctx, Parts parts,
                                    const fw::db::Query& query, Rows rows) {
  return catalogue.Page<Rec>(ctx, parts, query, rows);
}

}  // namespace logic::catalogue

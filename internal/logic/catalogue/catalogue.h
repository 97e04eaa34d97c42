// The catalogue lists' totals and first pages, kept in each event loop's memory and exact
// across every server process.
//
// Generations. Redis holds one number per part of the catalogue (books with their authors and
// categories; chapters): "catalogue:<database>:books" and "...:chapters". Every unit of work
// that changes what a list of a part shows (a total, a row) moves the part's number on after
// its COMMIT and before its answer (Changed). Every request reads the numbers once: in the
// round trip of its token check when it has a token (jwt::Tokens::ReadAlong), else in one
// script of its own. A kept value holds the numbers it was read under and is served only to a
// request that read the same: a write acknowledged by any process has moved the number before
// its client could send the next request, so no request after it is served what was read
// before it. A number is the time of the move in microseconds, or one more than the number
// before when that is larger, so it never comes back after Redis lost its keys (they start
// again at the current time) or went back to a snapshot.
//
// Kept values. Each loop keeps the values of its own (fw::io::LoopLocal: no lock is taken on
// the way of a request) in a least-recently-used map of cache.maxBytes / loops bytes: totals of
// a list's conditions, and the rows of its first pages (cache.firstPages) by their whole
// parameter set. One fiber of a loop reads a missing value while the loop's others that ask for
// the same wait for it. When a loop meets newer numbers it drops its values of older ones.
//
// When Redis cannot be read, lists read the database as they would without the cache, and
// nothing is kept. When Redis does not take a write's move, the write is answered only once it
// did (tried again every 50 ms) or once cache.maxAgeMs has passed since the COMMIT: every value
// is kept at most cache.maxAgeMs from the moment its reading began, so by then no process holds
// a value read before the write.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/cache/bytes.h"
#include "framework/cache/lru.h"
#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "framework/io/loop_local.h"
#include "framework/io/wait.h"
#include "framework/redis/redis.h"

namespace logic::catalogue {

// A part of the catalogue with a generation of its own.
enum class Part : std::size_t {
  kBooks = 0,     // books, and the authors and categories their lists show
  kChapters = 1,  // chapters
};
inline constexpr std::size_t kParts = 2;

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

inline constexpr std::int64_t kDefaultMaxBytes = 64LL * 1024 * 1024;
inline constexpr std::int64_t kDefaultFirstPages = 5;
inline constexpr std::int64_t kDefaultMaxAgeMs = 10000;

struct Settings {
  std::int64_t max_bytes = kDefaultMaxBytes;      // cache.maxBytes: all loops together; 0: off
  std::int64_t first_pages = kDefaultFirstPages;  // cache.firstPages: pages whose rows are kept
  std::int64_t max_age_ms = kDefaultMaxAgeMs;     // cache.maxAgeMs: the longest a value is kept
  int loops = 1;                                  // event loops sharing max_bytes
};

namespace detail {
// One tag per kept type: a value is handed out only as the type it was kept as.
template <class T>
const void* TypeTag() {
  static constexpr char tag = 0;
  return &tag;
}
std::chrono::steady_clock::time_point Now();
}  // namespace detail

// The generations a request read: one per part.
using Generations = std::array<std::int64_t, kParts>;

// What one loop's map holds (for the tests of the bound).
struct LoopUse {
  std::size_t bytes = 0;
  std::size_t entries = 0;
  std::size_t max_bytes = 0;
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

  // Whether rows of this page of a list are kept: the page is one of the first pages.
  [[nodiscard]] bool KeepsPage(std::int64_t page) const {
    return settings_.first_pages > 0 && std::max<std::int64_t>(page, 1) <= settings_.first_pages;
  }

  // A page of `query` (paged and with its relations, as the list reads it) and the total of its
  // conditions. `conditions` names the query's conditions and `order` its order, as texts that
  // differ when they do (the keys of the kept values); `parts` are those the list reads from.
  // The total is the kept one, or else worked out from the page when the page tells it (a first
  // page that is not full, a later page with rows that is not full), or else counted, and kept.
  // The rows of a first page are kept too, when `keep_rows`. Without a cache for this request
  // (Redis not readable, not on an event loop, cache off), count and page as CountAndPage does.
  template <fw::db::Record Rec>
  fw::Result<fw::db::Paged<Rec>> Page(const fw::Ctx& ctx, Parts parts,
                                      const std::string& conditions, const std::string& order,
                                      const fw::db::Query& query, bool keep_rows) const;

  // What this loop's map holds now (zeros off a loop).
  [[nodiscard]] LoopUse Use() const;
  // The figures of every loop summed, as lines of /metrics: bytes and values held, values found,
  // values read from the database, and list requests served without the cache.
  [[nodiscard]] std::string Metrics() const;

  struct Entry;
  struct Loop;
  struct Figures;

 private:
  // The generations for this request, read once per request; none when the cache cannot serve
  // it.
  std::optional<Generations> Read(const fw::Ctx& ctx) const;
  // This loop's values, made on first use; null off a loop or with the cache off.
  Loop* Here() const;
  // Moves the generations of `parts` on (the hook after a COMMIT).
  void Move(Parts parts) const;

  // A kept value of type T under `key` for `generations`, or null; Store keeps one.
  template <class T>
  std::shared_ptr<const T> Find(Loop& loop, const std::string& key, Parts parts,
                                const Generations& generations) const;
  template <class T>
  void Store(Loop& loop, std::string key, Parts parts, const Generations& generations,
             std::shared_ptr<const T> value, std::chrono::steady_clock::time_point began) const;
  // The value under `key`: kept, or made by `make` (one fiber of the loop per key at a time).
  template <class T, class Make>
  fw::Result<std::shared_ptr<const T>> Kept(Loop& loop, const std::string& key, Parts parts,
                                            const Generations& generations, Make&& make) const;
  // Whether the loop may keep values of `generations` (none of them older than the loop's), and
  // drops the loop's values of older ones.
  bool Meet(Loop& loop, Parts parts, const Generations& generations) const;
  // Type-erased halves of Find / Store / Kept.
  std::shared_ptr<const void> FindAny(Loop& loop, const std::string& key, const void* type,
                                      Parts parts, const Generations& generations) const;
  void StoreAny(Loop& loop, std::string key, const void* type, Parts parts,
                const Generations& generations, std::shared_ptr<const void> value,
                std::size_t bytes, std::chrono::steady_clock::time_point began) const;
  // The fiber that makes the value of `key` (true), or a wait for the one that does (false).
  bool Lead(Loop& loop, const std::string& key) const;
  void Done(Loop& loop, const std::string& key) const;
  // A list read without the cache (counted when on a loop).
  void Bypassed(Loop* loop) const;

  // A total that no value of this loop holds: from Redis, where the first loop of any process
  // that counted it left it for the others (under its generations, for what is left of
  // cache.maxAgeMs), else counted by `count` and left there.
  template <class Count>
  fw::Result<std::int64_t> SharedCount(const std::string& key, Parts parts,
                                       const Generations& generations, Count&& count) const {
    const auto began = detail::Now();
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
  fw::Result<fw::db::Paged<Rec>> ReadPage(Loop& loop, Parts parts, const Generations& generations,
                                          const std::string& count_key,
                                          const fw::db::Query& query) const;

  // Counts of found and read values (the loop's own figures, read by a scrape from another loop).
  void Count(Loop& loop, bool found) const;

  fw::redis::Pool* redis_;
  Settings settings_;
  std::vector<std::string> keys_;
  // One set per event loop, written by that loop only.
  std::unique_ptr<Figures[]> figures_;
  // The values each loop keeps.
  std::unique_ptr<fw::io::LoopLocal<Loop>> loops_;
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

// The rows of a page with its total, as a loop keeps them.
template <class Rec>
struct KeptPage {
  std::int64_t total = 0;
  std::vector<Rec> list;
  static auto Fields() {
    return std::tuple{fw::Field("total", &KeptPage::total, "", ""),
                      fw::Field("list", &KeptPage::list, "", "")};
  }
};

template <class T>
std::shared_ptr<const T> Catalogue::Find(Loop& loop, const std::string& key, Parts parts,
                                         const Generations& generations) const {
  return std::static_pointer_cast<const T>(
      FindAny(loop, key, detail::TypeTag<T>(), parts, generations));
}

template <class T>
void Catalogue::Store(Loop& loop, std::string key, Parts parts, const Generations& generations,
                      std::shared_ptr<const T> value,
                      std::chrono::steady_clock::time_point began) const {
  const std::size_t bytes = fw::cache::Bytes(*value);
  StoreAny(loop, std::move(key), detail::TypeTag<T>(), parts, generations, std::move(value), bytes,
           began);
}

template <class T, class Make>
fw::Result<std::shared_ptr<const T>> Catalogue::Kept(Loop& loop, const std::string& key,
                                                     Parts parts, const Generations& generations,
                                                     Make&& make) const {
  if (auto kept = Find<T>(loop, key, parts, generations)) {
    Count(loop, true);
    return kept;
  }
  Count(loop, false);
  if (!Lead(loop, key)) {
    // Another fiber made it meanwhile (or failed to: then this one reads for itself, once).
    if (auto kept = Find<T>(loop, key, parts, generations)) return kept;
    fw::Result<T> made = make();
    if (!made) return fw::Fail(made.error());
    return std::make_shared<const T>(std::move(*made));
  }
  struct Leading {
    const Catalogue* self;
    Loop& loop;
    const std::string& key;
    ~Leading() { self->Done(loop, key); }
  } leading{this, loop, key};
  const auto began = detail::Now();
  fw::Result<T> made = make();
  if (!made) return fw::Fail(made.error());
  auto value = std::make_shared<const T>(std::move(*made));
  Store<T>(loop, key, parts, generations, value, began);
  return value;
}

template <fw::db::Record Rec>
fw::Result<fw::db::Paged<Rec>> Catalogue::ReadPage(Loop& loop, Parts parts,
                                                   const Generations& generations,
                                                   const std::string& count_key,
                                                   const fw::db::Query& query) const {
  const auto began = detail::Now();
  auto kept_total = Find<std::int64_t>(loop, count_key, parts, generations);
  if (kept_total) Count(loop, true);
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
    Store<std::int64_t>(loop, count_key, parts, generations,
                        std::make_shared<const std::int64_t>(out.total), began);
    return out;
  }
  auto total =
      Kept<std::int64_t>(loop, count_key, parts, generations, [&]() -> fw::Result<std::int64_t> {
        return SharedCount(count_key, parts, generations, [&] { return query.Count(); });
      });
  if (!total) return fw::Fail(total.error());
  out.total = **total;
  if (out.total == 0) out.list.clear();
  return out;
}

template <fw::db::Record Rec>
fw::Result<fw::db::Paged<Rec>> Catalogue::Page(const fw::Ctx& ctx, Parts parts,
                                               const std::string& conditions,
                                               const std::string& order, const fw::db::Query& query,
                                               bool keep_rows) const {
  Loop* loop = Here();
  const std::optional<Generations> generations =
      loop != nullptr ? Read(ctx) : std::optional<Generations>();
  if (!generations || !Meet(*loop, parts, *generations)) {
    Bypassed(loop);
    return query.template CountAndPage<Rec>();
  }
  // What is read now is kept and served to every caller: it must see every write acknowledged
  // before this request, whichever node of a cluster made it.
  CausalScope causal(ctx);
  const std::string count_key = "n\x1f" + conditions;
  if (!keep_rows) return ReadPage<Rec>(*loop, parts, *generations, count_key, query);
  const std::string rows_key = "r\x1f" + conditions + "\x1f" + order + "\x1f" +
                               std::to_string(query.offset().value_or(0)) + "," +
                               std::to_string(query.limit().value_or(0));
  auto page =
      Kept<KeptPage<Rec>>(*loop, rows_key, parts, *generations, [&]() -> fw::Result<KeptPage<Rec>> {
        auto read = ReadPage<Rec>(*loop, parts, *generations, count_key, query);
        if (!read) return fw::Fail(read.error());
        return KeptPage<Rec>{.total = read->total, .list = std::move(read->list)};
      });
  if (!page) return fw::Fail(page.error());
  return fw::db::Paged<Rec>{.list = (*page)->list, .total = (*page)->total};
}

// A text of a list's key that keeps apart what differs: the length, then the text.
std::string KeyText(std::string_view text);

// The same through a catalogue that may be absent: a service built without one reads every list
// from the database and moves no generation.
inline void Changed(const Catalogue* catalogue, const fw::Ctx& ctx, Parts parts) {
  if (catalogue != nullptr) catalogue->Changed(ctx, parts);
}
inline bool KeepsPage(const Catalogue* catalogue, std::int64_t page) {
  return catalogue != nullptr && catalogue->KeepsPage(page);
}
template <fw::db::Record Rec>
fw::Result<fw::db::Paged<Rec>> Page(const Catalogue* catalogue, const fw::Ctx& ctx, Parts parts,
                                    const std::string& conditions, const std::string& order,
                                    const fw::db::Query& query, bool keep_rows) {
  if (catalogue == nullptr) return query.template CountAndPage<Rec>();
  return catalogue->Page<Rec>(ctx, parts, conditions, order, query, keep_rows);
}

}  // namespace logic::catalogue

/*
 * Computes the back office's figures: the platform's per day with its best-selling books, and one
 * author's with a page of their books. Both start from RangeOf, which turns a number of local
 * calendar days into the UTC start the queries filter by, and both fill in days for which a query
 * returned nothing. Daily tries the copy in Redis first, falls back to Compute, then stores the
 * outcome through ToKept for FromKept to read later. AuthorFigures settles whose figures the
 * requester may see before it reads any, and goes to the database each time.
 */
#include "internal/logic/dashboard/dashboard.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "framework/db/db.h"
#include "internal/dao/authors.h"
#include "internal/dao/books.h"
#include "internal/dao/figures.h"
#include "internal/dao/user_follow_authors.h"
#include "internal/logic/ownership/ownership.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

// The ledger's descriptions of the two earnings the dashboard tells apart.
constexpr const char* kSignInReward = "签到奖励";
// Both texts are passed to the ledger query and compared again with the rows it returns, so they
// must match the stored descriptions exactly.
constexpr const char* kAdReward = "观看广告奖励";
constexpr std::int64_t kTopBooks = 10;

// Zero padding makes text order equal date order, which Compute's map relies on. The text must
// also equal the `day` the queries return, or their rows find no entry.
std::string DayText(sys_days day) {
  const std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// The time part begins with the space that separates it from the date, as in "2024-03-04
// 16:00:00". No zone is applied: the caller passes the instant it wants shown.
std::string DateTimeText(sys_seconds at) {
  const auto day = std::chrono::floor<days>(at);
  const std::chrono::hh_mm_ss time{at - day};
  char text[16];
  std::snprintf(text, sizeof text, " %02d:%02d:%02d", static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return DayText(day) + text;
}

// The sign is taken from the whole offset before dividing: -30 minutes has 0 hours, which alone
// would lose the minus, and gives "-00:30"; 330 gives "+05:30".
std::string ZoneText(std::chrono::minutes offset) {
  const auto total = offset.count();
  const auto magnitude = total < 0 ? -total : total;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", total < 0 ? '-' : '+',
                static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
  return text;
}

// A range of calendar days of the zone, ending today.
struct Range {
  sys_days first;  // local date of the first day
  // The local date at the moment the range was made, itself part of the range.
  sys_days today;
  std::string from_utc;  // the first UTC instant of the first day
  std::string first_day;
  // The zone's shift from UTC, positive to the east: +08:00 gives 28800.
  std::int64_t offset_seconds = 0;
};

// With `count` 7, an offset of +08:00 and `now` 2024-03-10 20:00 UTC, local time is 2024-03-11
// 04:00: `today` is 2024-03-11, `first` is 2024-03-05 and `from_utc` is "2024-03-04 16:00:00".
// `count` includes today, so 1 means today alone.
Range RangeOf(std::int64_t count, std::chrono::minutes offset,
              std::chrono::system_clock::time_point now) {
  const auto local = std::chrono::floor<std::chrono::seconds>(now) + offset;
  Range r;
  r.today = std::chrono::floor<days>(local);
  r.first = r.today - days{count - 1};
  r.offset_seconds = std::chrono::duration_cast<std::chrono::seconds>(offset).count();
  // Local midnight is shifted back by the offset to get the real instant; without this the first
  // day would begin hours early or late.
  r.from_utc = DateTimeText(sys_seconds(r.first) - offset);
  r.first_day = DayText(r.first);
  return r;
}

// Titles of books by id (live books only), by one IN statement.
fw::Result<std::unordered_map<std::int64_t, std::string>> Titles(
    const fw::Ctx& ctx, const std::vector<std::int64_t>& ids) {
  struct BookTitle {
    std::int64_t id = 0;
    std::string title;
    static auto Columns() {
      return std::tuple{fw::db::Col(model::BooksColumns::Id, &BookTitle::id),
                        fw::db::Col(model::BooksColumns::Title, &BookTitle::title)};
    }
  };
  std::unordered_map<std::int64_t, std::string> out;
  // Without ids there is nothing to look up, and an IN over an empty list is avoided.
  if (ids.empty()) return out;
  auto rows = dao::Books.Ctx(ctx)
                  .WhereIn(dao::Books.Columns().Id, {ids.begin(), ids.end()})
                  .AllAs<BookTitle>();
  if (!rows) return fw::Fail(rows.error());
  for (auto& row : *rows) out.emplace(row.id, std::move(row.title));
  return out;
}

// Keeps the order in which the figures query ranks the books. A book that is no longer live has no
// title to find and stays in the list with an empty one, so its purchases still show.
fw::Result<std::vector<model::DashboardBook>> TopBooks(const fw::Ctx& ctx,
                                                       const std::string& from) {
  auto top = dao::figures::TopBooksByPurchases(ctx, from, kTopBooks);
  if (!top) return fw::Fail(top.error());
  std::vector<std::int64_t> ids;
  for (const auto& b : *top) ids.push_back(b.book_id);
  auto titles = Titles(ctx, ids);
  if (!titles) return fw::Fail(titles.error());
  std::vector<model::DashboardBook> out;
  for (const auto& b : *top) {
    auto it = titles->find(b.book_id);
    out.push_back({.BookId = b.book_id,
                   .Title = it != titles->end() ? it->second : std::string(),
                   .Purchases = b.count,
                   .Points = b.sum});
  }
  return out;
}

// The kept form of the figures: compact arrays, read back by FromKept.
std::string ToKept(const model::DashboardOut& out) {
  // Values are stored by position, without names, so the order here must be the one FromKept
  // reads. Swapping two numbers on one side only would go unnoticed, because both are integers.
  // Days, From, To and Zone are not stored: Daily sets them on every answer.
  nlohmann::json daily = nlohmann::json::array();
  for (const auto& d : out.Daily) {
    daily.push_back({d.Day, d.NewReaders, d.SignIns, d.Purchases, d.PointsSpent, d.PointsBySignIn,
                     d.PointsByAds, d.ReadersReading});
  }
  auto books = [](const std::vector<model::DashboardBook>& list) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& b : list) items.push_back({b.BookId, b.Title, b.Purchases, b.Points});
    return items;
  };
  return nlohmann::json{{"at", out.ComputedAt},
                        {"daily", daily},
                        {"top7", books(out.TopBooks7)},
                        {"top30", books(out.TopBooks30)}}
      .dump();
}

// The figures kept by ToKept; nothing when the text is not of that form.
std::optional<model::DashboardOut> FromKept(const std::string& text) {
  // The last argument turns parse exceptions off: malformed text gives a discarded value, tested
  // on the next line.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  // at() and get() throw on a missing field, a short array or a wrong type. An entry written in
  // another layout therefore ends as nullopt, and Daily computes the figures again instead of
  // failing.
  try {
    model::DashboardOut out;
    out.ComputedAt = json.at("at").get<std::string>();
    for (const auto& d : json.at("daily")) {
      out.Daily.push_back({.Day = d.at(0).get<std::string>(),
                           .NewReaders = d.at(1).get<std::int64_t>(),
                           .SignIns = d.at(2).get<std::int64_t>(),
                           .Purchases = d.at(3).get<std::int64_t>(),
                           .PointsSpent = d.at(4).get<std::int64_t>(),
                           .PointsBySignIn = d.at(5).get<std::int64_t>(),
                           .PointsByAds = d.at(6).get<std::int64_t>(),
                           .ReadersReading = d.at(7).get<std::int64_t>()});
    }
    auto books = [](const nlohmann::json& items) {
      std::vector<model::DashboardBook> list;
      for (const auto& b : items) {
        list.push_back({.BookId = b.at(0).get<std::int64_t>(),
                        .Title = b.at(1).get<std::string>(),
                        .Purchases = b.at(2).get<std::int64_t>(),
                        .Points = b.at(3).get<std::int64_t>()});
      }
      return list;
    };
    out.TopBooks7 = books(json.at("top7"));
    out.TopBooks30 = books(json.at("top30"));
    return out;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Runs the aggregates one after another and gives up at the first that fails, so a partial set of
// figures is never returned or kept. `now` is read once, so that the daily range and both top
// lists are measured from the same moment.
fw::Result<model::DashboardOut> sDashboard::Compute(const fw::Ctx& ctx, std::int64_t count) const {
  const auto now = std::chrono::system_clock::now();
  const Range range = RangeOf(count, zone_.offset(), now);
  const auto failed = ecode::Fail.Sub("dashboard_query_failed");

  // Every day of the range gets its entry before any query runs: a day without rows still appears,
  // and the map's order puts the oldest day first.
  std::map<std::string, model::DashboardDay> by_day;
  for (sys_days d = range.first; d <= range.today; d += days{1}) {
    by_day[DayText(d)].Day = DayText(d);
  }
  // A figure of a day outside the range (a row stamped in the future) is left out.
  auto apply = [&](const auto& rows, auto set) {
    for (const auto& row : rows) {
      auto it = by_day.find(row.day);
      if (it != by_day.end()) set(it->second, row);
    }
  };
  using Figure = dao::figures::DayFigure;

  auto readers = dao::figures::NewReadersPerDay(ctx, range.from_utc, range.offset_seconds);
  if (!readers) return fw::Fail(failed);
  apply(*readers, [](model::DashboardDay& d, const Figure& f) { d.NewReaders = f.count; });

  // Sign-ins are selected by the local date of the first day, so neither the UTC start nor the
  // offset is passed.
  auto sign_ins = dao::figures::SignInsPerDay(ctx, range.first_day);
  if (!sign_ins) return fw::Fail(failed);
  apply(*sign_ins, [](model::DashboardDay& d, const Figure& f) { d.SignIns = f.count; });

  auto purchases = dao::figures::PurchasesPerDay(ctx, range.from_utc, range.offset_seconds);
  if (!purchases) return fw::Fail(failed);
  apply(*purchases, [](model::DashboardDay& d, const Figure& f) { d.Purchases = f.count; });

  auto spent = dao::figures::LedgerPerDay(ctx, 1, range.from_utc, range.offset_seconds);
  if (!spent) return fw::Fail(failed);
  // The sign is turned: a ledger sum of -120 becomes 120 points spent.
  apply(*spent, [](model::DashboardDay& d, const Figure& f) { d.PointsSpent = -f.sum; });

  auto earned = dao::figures::LedgerPerDayAndCause(ctx, 2, {kSignInReward, kAdReward},
                                                   range.from_utc, range.offset_seconds);
  if (!earned) return fw::Fail(failed);
  // A day can come back once per description, so each row adds to its own field. The else branch
  // can stand for ads only because the query is given just these two descriptions; a third would
  // be counted there too.
  apply(*earned, [](model::DashboardDay& d, const dao::figures::DayCause& c) {
    (c.description == kSignInReward ? d.PointsBySignIn : d.PointsByAds) += c.sum;
  });

  auto reading = dao::figures::ReadersReportingPerDay(ctx, range.from_utc, range.offset_seconds);
  if (!reading) return fw::Fail(failed);
  apply(*reading, [](model::DashboardDay& d, const Figure& f) { d.ReadersReading = f.count; });

  model::DashboardOut out;
  for (auto& [day, figures] : by_day) out.Daily.push_back(std::move(figures));
  // The top lists cover 7 and 30 days whatever `count` is, so each needs a range of its own.
  auto top7 = TopBooks(ctx, RangeOf(7, zone_.offset(), now).from_utc);
  if (!top7) return fw::Fail(failed);
  auto top30 = TopBooks(ctx, RangeOf(30, zone_.offset(), now).from_utc);
  if (!top30) return fw::Fail(failed);
  out.TopBooks7 = std::move(*top7);
  out.TopBooks30 = std::move(*top30);
  // Taken from `now` without the offset, so this time is in UTC, unlike the days of the list.
  out.ComputedAt = DateTimeText(std::chrono::floor<std::chrono::seconds>(now));
  return out;
}

fw::Result<model::DashboardOut> sDashboard::Daily(const fw::Ctx& ctx,
                                                  const model::DashboardIn& in) const {
  // Only these ranges are accepted, which also bounds the days computed and the number of
  // different keys in Redis.
  if (in.Days != 7 && in.Days != 30 && in.Days != 90) return fw::Fail(ecode::Params);
  const Range range = RangeOf(in.Days, zone_.offset(), std::chrono::system_clock::now());
  // One key per range and first day: a new day starts a new key.
  const std::string key = "dashboard:" + settings_.database + ":" + std::to_string(in.Days) + ":" +
                          range.first_day + ":" + ZoneText(zone_.offset());
  // Without a pool or with no seconds to keep, Redis is neither read nor written.
  const bool keep = redis_ != nullptr && settings_.cache_seconds > 0;

  std::optional<model::DashboardOut> out;
  if (keep) {
    auto found = redis_->MGet({key});
    // A failed read is only logged: `out` stays empty and the figures are computed as if none were
    // kept.
    if (!found) {
      spdlog::debug("dashboard: kept figures not read ({}): read from the database",
                    found.error().What());
    } else if (!found->empty() && found->front()) {
      // Text that FromKept can't read leaves `out` empty too, so the entry is computed anew and
      // overwritten below.
      out = FromKept(*found->front());
    }
  }
  if (!out) {
    auto computed = Compute(ctx, in.Days);
    if (!computed) return fw::Fail(computed.error());
    out = std::move(*computed);
    if (keep) {
      // The figures are already in hand, so failing to store them doesn't fail the request; the
      // next one computes them again.
      if (auto left = redis_->SetEx(key, settings_.cache_seconds, ToKept(*out)); !left) {
        spdlog::debug("dashboard: figures not kept in Redis: {}", left.error().What());
      }
    }
  }
  // Set after both paths, because the kept form doesn't hold these fields.
  out->Days = in.Days;
  out->From = range.first_day;
  out->To = DayText(range.today);
  out->Zone = ZoneText(zone_.offset());
  return std::move(*out);
}

fw::Result<model::AuthorFiguresOut> sDashboard::AuthorFigures(
    const fw::Ctx& ctx, const model::AuthorFiguresIn& in) const {
  if (in.Days != 7 && in.Days != 30 && in.Days != 90) return fw::Fail(ecode::Params);
  auto scope = ownership::ScopeOf(ctx, in.Requester);
  if (!scope) return fw::Fail(scope.error());
  // An author sees their own figures; an administrator names the author.
  std::int64_t author_id = scope->all ? in.AuthorId : scope->author_id;
  // An author may leave the id at 0 or name themselves; another author's id is denied rather than
  // quietly replaced by their own.
  if (!scope->all && in.AuthorId != 0 && in.AuthorId != author_id) {
    return fw::Fail(ecode::Denied);
  }
  const auto failed = ecode::Fail.Sub("dashboard_query_failed");

  struct AuthorRow {
    std::int64_t id = 0;
    std::string penName;
    static auto Columns() {
      return std::tuple{fw::db::Col(model::AuthorsColumns::Id, &AuthorRow::id),
                        fw::db::Col(model::AuthorsColumns::PenName, &AuthorRow::penName)};
    }
  };
  auto author = dao::Authors.Ctx(ctx).WherePri(author_id).OneAs<AuthorRow>();
  if (!author) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
  // The query succeeded but found no author, which is answered apart from a database failure.
  if (!*author) return fw::Fail(ecode::NotFound.Sub("author_not_found"));

  model::AuthorFiguresOut out;
  out.AuthorId = author_id;
  out.PenName = (*author)->penName;
  auto followers = dao::UserFollowAuthors.Ctx(ctx)
                       .Where(dao::UserFollowAuthors.Columns().AuthorId, author_id)
                       .Count();
  if (!followers) return fw::Fail(failed);
  out.Followers = *followers;
  // These totals are asked for without a range: `Days` affects only the daily list further down.
  auto all = dao::figures::AuthorPurchases(ctx, author_id);
  if (!all) return fw::Fail(failed);
  out.Purchases = all->count;
  out.PointsEarned = all->sum;
  auto shelved = dao::figures::AuthorShelves(ctx, author_id);
  if (!shelved) return fw::Fail(failed);
  out.Shelved = *shelved;

  const Range range = RangeOf(in.Days, zone_.offset(), std::chrono::system_clock::now());
  auto daily =
      dao::figures::AuthorPurchasesPerDay(ctx, author_id, range.from_utc, range.offset_seconds);
  if (!daily) return fw::Fail(failed);
  // Points into `daily`, which must stay alive and unchanged while the map is used.
  std::unordered_map<std::string, const dao::figures::DayFigure*> by_day;
  for (const auto& d : *daily) by_day.emplace(d.day, &d);
  // Walks the calendar rather than the rows, so the list has one entry per day, oldest first, and
  // days without purchases are not skipped.
  for (sys_days d = range.first; d <= range.today; d += days{1}) {
    model::AuthorDay day{.Day = DayText(d)};
    if (auto it = by_day.find(day.Day); it != by_day.end()) {
      day.Purchases = it->second->count;
      day.Points = it->second->sum;
    }
    out.Daily.push_back(std::move(day));
  }

  // The page of own books, newest first, with their figures by one IN statement each.
  struct OwnBook {
    std::int64_t id = 0;
    std::string title;
    std::int64_t chapters = 0;
    std::optional<std::string> createdAt;
    static auto Columns() {
      using C = model::BooksColumns;
      return std::tuple{fw::db::Col(C::Id, &OwnBook::id), fw::db::Col(C::Title, &OwnBook::title),
                        fw::db::Col(C::ChaptersCount, &OwnBook::chapters),
                        fw::db::Col(C::CreatedAt, &OwnBook::createdAt)};
    }
  };
  const auto& b = dao::Books.Columns();
  // The id breaks ties between books created at the same time; without it a book could show up on
  // two pages or on none.
  auto books = listing::Page(dao::Books.Ctx(ctx)
                                 .Where(b.AuthorId, author_id)
                                 .OrderBy(b.CreatedAt, fw::db::kDesc)
                                 .OrderBy(b.Id, fw::db::kDesc),
                             in.Page, in.Size, limits_.max_page_rows)
                   .CountAndPage<OwnBook>();
  if (!books) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
  // Both hold the number of the author's books over all pages, not the rows of this one.
  out.Books = books->total;
  out.Total = books->total;
  std::vector<std::int64_t> ids;
  // Collected before the loop below moves titles out of the rows; the figures are then asked for
  // this page's books only.
  for (const auto& book : books->list) ids.push_back(book.id);
  auto bought = dao::figures::PurchasesByBook(ctx, ids);
  if (!bought) return fw::Fail(failed);
  auto shelves = dao::figures::ShelvesByBook(ctx, ids);
  if (!shelves) return fw::Fail(failed);
  std::unordered_map<std::int64_t, dao::figures::BookFigure> bought_by, shelved_by;
  for (const auto& f : *bought) bought_by.emplace(f.book_id, f);
  for (const auto& f : *shelves) shelved_by.emplace(f.book_id, f);
  for (auto& book : books->list) {
    // Only the title and creation time are moved out, so `book.id` is still valid for the lookups
    // that follow.
    model::AuthorBookFigures item{.BookId = book.id,
                                  .Title = std::move(book.title),
                                  .ChaptersCount = book.chapters,
                                  .CreatedAt = std::move(book.createdAt)};
    // A book missing from a figures result was not bought or shelved; it is still listed, with
    // those fields left at their defaults.
    if (auto it = bought_by.find(book.id); it != bought_by.end()) {
      item.Purchases = it->second.count;
      item.PointsEarned = it->second.sum;
    }
    if (auto it = shelved_by.find(book.id); it != shelved_by.end()) item.Shelved = it->second.count;
    out.List.push_back(std::move(item));
  }
  return out;
}

}  // namespace logic

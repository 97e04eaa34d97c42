/*
 * Builds the aggregate statements and turns their rows into figures. Most functions hand their SQL
 * to `Days` or `Books`, which read columns by position: key first, then count, then an optional
 * sum. Arguments are bound by position too, so each list must follow the order of the `?` marks in
 * the finished text; the zone offset comes first because `DayOf` stands in the select list.
 */
#include "internal/dao/figures.h"

#include <string_view>

#include "framework/db/db.h"

namespace dao::figures {
namespace {

using fw::db::RowView;
using fw::db::Value;

// Rows of (day, count, sum) from a statement that selects them in this order.
fw::Result<std::vector<DayFigure>> Days(const fw::Ctx& ctx, const std::string& sql,
                                        const std::vector<Value>& args) {
  // Days without rows yield no entry, and the per-day statements have no ORDER BY, so callers must
  // not rely on gaps being filled or on the order.
  std::vector<DayFigure> out;
  auto done = fw::db::Run(ctx, sql, args, [&](RowView row) {
    // Ten characters keep the date part: "YYYY-MM-DD HH:MM:SS" becomes "YYYY-MM-DD". A statement
    // with two columns leaves the sum at 0.
    out.push_back({.day = row[0].Text().substr(0, 10),
                   .count = row[1].Int(),
                   .sum = row.size() > 2 ? row[2].Int() : 0});
  });
  // Rows gathered before a failure are dropped, so a partial result is never returned.
  if (!done) return fw::Fail(done.error());
  return out;
}

// Rows of (book id, count, sum).
fw::Result<std::vector<BookFigure>> Books(const fw::Ctx& ctx, const std::string& sql,
                                          const std::vector<Value>& args) {
  // Rows are kept in statement order, which carries the ranking of `TopBooksByPurchases`.
  std::vector<BookFigure> out;
  auto done = fw::db::Run(ctx, sql, args, [&](RowView row) {
    out.push_back(
        {.book_id = row[0].Int(), .count = row[1].Int(), .sum = row.size() > 2 ? row[2].Int() : 0});
  });
  if (!done) return fw::Fail(done.error());
  return out;
}

// "?, ?, ..." for `n` values.
std::string Marks(std::size_t n) {
  // 3 gives "?, ?, ?". 0 gives an empty string, and `IN ()` is not valid MySQL, so callers return
  // early on an empty list.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

std::vector<Value> Ids(const std::vector<std::int64_t>& ids) {
  return {ids.begin(), ids.end()};
}

// The calendar day of a UTC date-time column in the zone `offset` seconds from UTC.
std::string DayOf(std::string_view column) {
  // The column name is joined into the text because a placeholder cannot stand for an identifier;
  // pass fixed names only. With an offset of 28800, 20:00 UTC becomes 04:00 and counts for the
  // next day.
  return "DATE(`" + std::string(column) + "` + INTERVAL ? SECOND)";
}

// The live books of one author, as a sub-query on `book_id`.
constexpr const char* kAuthorBooks =
    "`book_id` IN (SELECT `id` FROM `books` WHERE `author_id` = ? AND `deleted_at` IS NULL)";

}  // namespace

// The range test uses the stored UTC column, not the shifted day, so an index on it can serve.
// `from` should be the UTC instant at which a local day starts, or the first day is counted in
// part.
fw::Result<std::vector<DayFigure>> NewReadersPerDay(const fw::Ctx& ctx, const std::string& from,
                                                    std::int64_t offset_seconds) {
  return Days(ctx,
              "SELECT " + DayOf("created_at") +
                  " AS `day`, COUNT(*) FROM `users` WHERE `deleted_at` IS NULL AND "
                  "`created_at` >= ? GROUP BY `day`",
              {offset_seconds, from});
}

// The stored day is already local, so no offset is applied. Rows where it is NULL fail the
// comparison and are not counted.
fw::Result<std::vector<DayFigure>> SignInsPerDay(const fw::Ctx& ctx, const std::string& from_day) {
  return Days(ctx,
              "SELECT `sign_in_day_live`, COUNT(*) FROM `user_sign_in_logs` "
              "WHERE `sign_in_day_live` >= ? GROUP BY `sign_in_day_live`",
              {from_day});
}

fw::Result<std::vector<DayFigure>> PurchasesPerDay(const fw::Ctx& ctx, const std::string& from,
                                                   std::int64_t offset_seconds) {
  return Days(ctx,
              "SELECT " + DayOf("purchase_time") +
                  " AS `day`, COUNT(*), SUM(`points_used`) FROM `user_chapter_purchases` "
                  "WHERE `purchase_time` >= ? GROUP BY `day`",
              {offset_seconds, from});
}

fw::Result<std::vector<DayFigure>> LedgerPerDay(const fw::Ctx& ctx, std::int64_t change_type,
                                                const std::string& from,
                                                std::int64_t offset_seconds) {
  return Days(ctx,
              "SELECT " + DayOf("created_at") +
                  " AS `day`, COUNT(*), SUM(`points_change`) FROM `user_points_logs` "
                  "WHERE `change_type` = ? AND `created_at` >= ? GROUP BY `day`",
              {offset_seconds, change_type, from});
}

fw::Result<std::vector<DayCause>> LedgerPerDayAndCause(const fw::Ctx& ctx, std::int64_t change_type,
                                                       const std::vector<std::string>& descriptions,
                                                       const std::string& from,
                                                       std::int64_t offset_seconds) {
  std::vector<DayCause> out;
  // Without descriptions there is nothing to match, so no statement is run.
  if (descriptions.empty()) return out;
  std::vector<Value> args{offset_seconds, change_type, from};
  // The descriptions go last, as their marks do: two of them make five bound values.
  args.insert(args.end(), descriptions.begin(), descriptions.end());
  const std::string sql = "SELECT " + DayOf("created_at") +
                          " AS `day`, `description`, COUNT(*), SUM(`points_change`) "
                          "FROM `user_points_logs` WHERE `change_type` = ? AND `created_at` >= ? "
                          "AND `description` IN (" +
                          Marks(descriptions.size()) + ") GROUP BY `day`, `description`";
  // `Days` does not fit here, because the description sits between the day and the count.
  auto done = fw::db::Run(ctx, sql, args, [&](RowView row) {
    out.push_back({.day = row[0].Text().substr(0, 10),
                   .description = row[1].Text(),
                   .count = row[2].Int(),
                   .sum = row[3].Int()});
  });
  if (!done) return fw::Fail(done.error());
  return out;
}

// A reader with several records on one day counts once, but one seen on two days counts in both,
// so the days do not add up to distinct readers.
fw::Result<std::vector<DayFigure>> ReadersReportingPerDay(const fw::Ctx& ctx,
                                                          const std::string& from,
                                                          std::int64_t offset_seconds) {
  return Days(ctx,
              "SELECT " + DayOf("read_at") +
                  " AS `day`, COUNT(DISTINCT `user_id`) FROM `user_read_records` "
                  "WHERE `read_at` >= ? GROUP BY `day`",
              {offset_seconds, from});
}

// Ranks by number of purchases, not by points; the book id settles ties, so the cut at `limit` is
// repeatable.
fw::Result<std::vector<BookFigure>> TopBooksByPurchases(const fw::Ctx& ctx, const std::string& from,
                                                        std::int64_t limit) {
  return Books(ctx,
               "SELECT `book_id`, COUNT(*) AS `n`, SUM(`points_used`) "
               "FROM `user_chapter_purchases` WHERE `purchase_time` >= ? GROUP BY `book_id` "
               "ORDER BY `n` DESC, `book_id` LIMIT ?",
               {from, limit});
}

// Repeated ids do not inflate the counts, since `IN` matches a row once. Match results by
// `book_id`, not by position.
fw::Result<std::vector<BookFigure>> PurchasesByBook(const fw::Ctx& ctx,
                                                    const std::vector<std::int64_t>& book_ids) {
  if (book_ids.empty()) return std::vector<BookFigure>{};
  return Books(ctx,
               "SELECT `book_id`, COUNT(*), SUM(`points_used`) FROM `user_chapter_purchases` "
               "WHERE `book_id` IN (" +
                   Marks(book_ids.size()) + ") GROUP BY `book_id`",
               Ids(book_ids));
}

// Selects no third column, so `sum` stays 0.
fw::Result<std::vector<BookFigure>> ShelvesByBook(const fw::Ctx& ctx,
                                                  const std::vector<std::int64_t>& book_ids) {
  if (book_ids.empty()) return std::vector<BookFigure>{};
  return Books(ctx,
               "SELECT `book_id`, COUNT(*) FROM `bookshelves` WHERE `book_id` IN (" +
                   Marks(book_ids.size()) + ") GROUP BY `book_id`",
               Ids(book_ids));
}

// The author id is bound between offset and `from`, where the sub-query stands.
fw::Result<std::vector<DayFigure>> AuthorPurchasesPerDay(const fw::Ctx& ctx, std::int64_t author_id,
                                                         const std::string& from,
                                                         std::int64_t offset_seconds) {
  return Days(ctx,
              "SELECT " + DayOf("purchase_time") +
                  " AS `day`, COUNT(*), SUM(`points_used`) FROM `user_chapter_purchases` WHERE " +
                  kAuthorBooks + " AND `purchase_time` >= ? GROUP BY `day`",
              {offset_seconds, author_id, from});
}

// Without GROUP BY there is one row even when nothing was bought; SUM would then be NULL, which
// COALESCE turns into 0. `book_id` stays 0, as the figure spans books.
fw::Result<BookFigure> AuthorPurchases(const fw::Ctx& ctx, std::int64_t author_id) {
  BookFigure out;
  auto done = fw::db::Run(ctx,
                          std::string("SELECT COUNT(*), COALESCE(SUM(`points_used`), 0) "
                                      "FROM `user_chapter_purchases` WHERE ") +
                              kAuthorBooks,
                          std::vector<Value>{author_id}, [&](RowView row) {
                            out.count = row[0].Int();
                            out.sum = row[1].Int();
                          });
  if (!done) return fw::Fail(done.error());
  return out;
}

fw::Result<std::int64_t> AuthorShelves(const fw::Ctx& ctx, std::int64_t author_id) {
  std::int64_t out = 0;
  auto done =
      fw::db::Run(ctx, std::string("SELECT COUNT(*) FROM `bookshelves` WHERE ") + kAuthorBooks,
                  std::vector<Value>{author_id}, [&](RowView row) { out = row[0].Int(); });
  if (!done) return fw::Fail(done.error());
  return out;
}

}  // namespace dao::figures

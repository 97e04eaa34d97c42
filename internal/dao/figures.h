// Aggregate reads of the back office's figures: the dashboard's counts per day and top books,
// and an author's figures per book. Each is one statement over a range of one index (migrations
// 0030-0034 hold the indexes), grouped in the database; every value is bound.
//
// Days are calendar days of one fixed zone: a UTC date-time column is read as the date of the
// column plus `offset_seconds` (the zone's offset from UTC). `from` is the first UTC instant
// counted, "YYYY-MM-DD HH:MM:SS".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/context.h"
#include "framework/core/error.h"

namespace dao::figures {

// One day's figure: a count and, where the aggregate sums something, the sum.
struct DayFigure {
  std::string day;  // "YYYY-MM-DD"
  std::int64_t count = 0;
  std::int64_t sum = 0;
};

// One day's earnings of one cause (the ledger row's description).
struct DayCause {
  std::string day;
  std::string description;
  std::int64_t count = 0;
  std::int64_t sum = 0;
};

// One book's purchases.
struct BookFigure {
  std::int64_t book_id = 0;
  std::int64_t count = 0;
  std::int64_t sum = 0;
};

// Live accounts created per day.
fw::Result<std::vector<DayFigure>> NewReadersPerDay(const fw::Ctx& ctx, const std::string& from,
                                                    std::int64_t offset_seconds);
// Live sign-ins per day of the sign-in zone (their stored day), from the local date `from_day`.
fw::Result<std::vector<DayFigure>> SignInsPerDay(const fw::Ctx& ctx, const std::string& from_day);
// Purchases per day: their number and the points they took.
fw::Result<std::vector<DayFigure>> PurchasesPerDay(const fw::Ctx& ctx, const std::string& from,
                                                   std::int64_t offset_seconds);
// Ledger rows of `change_type` per day: their number and the sum of their changes.
fw::Result<std::vector<DayFigure>> LedgerPerDay(const fw::Ctx& ctx, std::int64_t change_type,
                                                const std::string& from,
                                                std::int64_t offset_seconds);
// Ledger rows of `change_type` per day and description, for the descriptions listed.
fw::Result<std::vector<DayCause>> LedgerPerDayAndCause(const fw::Ctx& ctx, std::int64_t change_type,
                                                       const std::vector<std::string>& descriptions,
                                                       const std::string& from,
                                                       std::int64_t offset_seconds);
// Distinct readers whose read records were last reported per day.
fw::Result<std::vector<DayFigure>> ReadersReportingPerDay(const fw::Ctx& ctx,
                                                          const std::string& from,
                                                          std::int64_t offset_seconds);
// The `limit` books bought most often since `from` (then the lower book id first).
fw::Result<std::vector<BookFigure>> TopBooksByPurchases(const fw::Ctx& ctx, const std::string& from,
                                                        std::int64_t limit);
// Purchases of each of `book_ids` (books without any are left out).
fw::Result<std::vector<BookFigure>> PurchasesByBook(const fw::Ctx& ctx,
                                                    const std::vector<std::int64_t>& book_ids);
// Shelf entries of each of `book_ids` (books on no shelf are left out).
fw::Result<std::vector<BookFigure>> ShelvesByBook(const fw::Ctx& ctx,
                                                  const std::vector<std::int64_t>& book_ids);
// Purchases per day of the live books of one author.
fw::Result<std::vector<DayFigure>> AuthorPurchasesPerDay(const fw::Ctx& ctx, std::int64_t author_id,
                                                         const std::string& from,
                                                         std::int64_t offset_seconds);
// All purchases of the live books of one author: number and points.
fw::Result<BookFigure> AuthorPurchases(const fw::Ctx& ctx, std::int64_t author_id);
// Shelf entries of the live books of one author.
fw::Result<std::int64_t> AuthorShelves(const fw::Ctx& ctx, std::int64_t author_id);

}  // namespace dao::figures

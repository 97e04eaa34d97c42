/*
 * Moves the counters through the caller's `tx`, so that they commit or roll back together with the
 * rows they count. Chapter counters are written as absolute values worked out from the Book that
 * Lock returned, while reader and stray counts are raised or lowered inside the database and need
 * no earlier read. CountedByBooks is the reading side: it turns a count of chapters into a sum of
 * these counters.
 */
#include "internal/logic/counters/counters.h"

#include "internal/dao/books.h"
#include "internal/dao/catalogue_counters.h"
#include "internal/dao/chapters.h"
#include "internal/dao/user_read_history.h"
#include "internal/model/do/books.h"

namespace logic::counters {
namespace {

template <class T>
fw::Status Done(const fw::Result<T>& result) {
  // Drops the statement's own result and keeps its error unchanged, since callers here need to
  // know only whether it ran.
  if (!result) return fw::Fail(result.error());
  return fw::Ok();
}

}  // namespace

fw::Result<std::optional<Book>> Lock(const fw::Ctx& tx, std::int64_t id) {
  return dao::Books.Ctx(tx).WherePri(id).LockUpdate().OneAs<Book>();
}

fw::Status Write(const fw::Ctx& tx, const Book& book, std::int64_t chapters, std::int64_t words) {
  // Every writer of this book's chapters holds its row: a plain read sees the last one's commit.
  const auto& c = dao::Chapters.Columns();
  auto latest = dao::Chapters.Ctx(tx)
                    .Where(c.BookId, book.id)
                    .OrderBy(c.Sort, fw::db::kDesc)
                    .OrderBy(c.Id, fw::db::kDesc)
                    .Limit(1)
                    .Array<std::int64_t>(c.Id);
  if (!latest) return fw::Fail(latest.error());
  model::do_::Books counters;
  // Absolute values, not increments: a book read with 12 chapters and `chapters` -1 is written as
  // 11. A second Write with the same Book would start from 12 again and lose the first change, so
  // pass the unit's total in one call.
  counters.ChaptersCount = book.chaptersCount + chapters;
  counters.WordsCount = book.wordsCount + words;
  counters.LatestChapterId = latest->empty() ? 0 : latest->front();
  return Done(dao::Books.Ctx(tx).WherePri(book.id).Update(counters));
}

fw::Status StrayChapters(const fw::Ctx& tx, std::int64_t delta) {
  const auto& c = dao::CatalogueCounters.Columns();
  return Done(
      dao::CatalogueCounters.Ctx(tx).Where(c.Name, kStrayChapters).Increment(c.Value, delta));
}

fw::Status Clear(const fw::Ctx& tx, const std::vector<fw::db::Value>& ids) {
  // No ids means no book to clear, so no statement is run.
  if (ids.empty()) return fw::Ok();
  model::do_::Books zero;
  zero.ChaptersCount = zero.WordsCount = zero.LatestChapterId = zero.ReadCount = 0;
  return Done(dao::Books.Ctx(tx).WhereIn(dao::Books.Columns().Id, ids).Update(zero));
}

fw::Status ReaderCame(const fw::Ctx& tx, std::int64_t book_id) {
  const auto& c = dao::Books.Columns();
  return Done(dao::Books.Ctx(tx).WherePri(book_id).Increment(c.ReadCount, 1));
}

// Must run before the delete, as the subselect reads the rows themselves. IN matches a book once
// however many of its rows are selected, so `rows` should hold one reader's history.
fw::Status ReadersGo(const fw::Ctx& tx, const fw::db::Query& rows) {
  const auto& c = dao::Books.Columns();
  return Done(dao::Books.Ctx(tx)
                  .WhereInSelect(c.Id, rows, dao::UserReadHistory.Columns().BookId)
                  .Decrement(c.ReadCount, 1));
}

fw::db::Query CountedByBooks(const fw::db::Query& chapters, std::int64_t author_id) {
  const auto& b = dao::Books.Columns();
  auto books = dao::Books.Ctx(chapters.ctx());
  // Stray chapters have no live book and so no author here: they are added only to the count over
  // every author.
  if (author_id != 0)
    return chapters.CountBySum(books.Where(b.AuthorId, author_id), b.ChaptersCount);
  const auto& c = dao::CatalogueCounters.Columns();
  return chapters.CountBySum(books, b.ChaptersCount)
      .CountBySum(dao::CatalogueCounters.Ctx(chapters.ctx()).Where(c.Name, kStrayChapters),
                  c.Value);
}

}  // namespace logic::counters

/*
 * Clears several tables of their rows for a set of books through one shared delete template, then
 * the counters, all on the caller's `tx`; the first step that fails ends the run with its own
 * error.
 */
#include "internal/logic/cascade/book_traces.h"

#include "internal/dao/book_ratings.h"
#include "internal/dao/bookshelves.h"
#include "internal/dao/chapters.h"
#include "internal/dao/user_chapter_purchases.h"
#include "internal/dao/user_read_history.h"
#include "internal/dao/user_read_records.h"
#include "internal/logic/counters/counters.h"
#include "utility/ecode/ecode.h"

namespace logic::cascade {
namespace {

// Deletes (soft or hard, by the table) the rows of `dao` whose book_id is in `ids`.
template <class Dao>
fw::Status DeleteOfBooks(const fw::Ctx& tx, const Dao& dao, const std::vector<fw::db::Value>& ids,
                         const fw::Error& failure) {
  auto deleted = dao.Ctx(tx).WhereIn(dao.Columns().BookId, ids).Delete();
  // The database's own error gives way to the table's coded one. The number of rows deleted is not
  // checked, so books without rows in a table are no failure.
  if (!deleted) return fw::Fail(failure);
  return fw::Ok();
}

}  // namespace

fw::Status RemoveBookTraces(const fw::Ctx& tx, const std::vector<std::int64_t>& book_ids) {
  // No ids is a success, and no WhereIn is built from an empty list.
  if (book_ids.empty()) return fw::Ok();
  // Converted once; the six deletes and the counters share this list.
  const std::vector<fw::db::Value> ids(book_ids.begin(), book_ids.end());
  FW_TRY(DeleteOfBooks(tx, dao::Chapters, ids, ecode::Fail.Sub("chapter_delete_failed")));
  FW_TRY(
      DeleteOfBooks(tx, dao::UserReadRecords, ids, ecode::Fail.Sub("read_record_delete_failed")));
  FW_TRY(DeleteOfBooks(tx, dao::UserReadHistory, ids, ecode::Fail.Sub("history_delete_failed")));
  FW_TRY(DeleteOfBooks(tx, dao::Bookshelves, ids, ecode::Fail.Sub("bookshelf_delete_failed")));
  FW_TRY(DeleteOfBooks(tx, dao::BookRatings, ids, ecode::Fail.Sub("rating_delete_failed")));
  FW_TRY(
      DeleteOfBooks(tx, dao::UserChapterPurchases, ids, ecode::Fail.Sub("purchase_delete_failed")));
  // No live chapter and no reader's history is left to count.
  if (!counters::Clear(tx, ids)) return fw::Fail(ecode::Fail.Sub("book_delete_failed"));
  // Success here is not yet lasting: the removals stand or fall with the caller's `tx`.
  return fw::Ok();
}

}  // namespace logic::cascade

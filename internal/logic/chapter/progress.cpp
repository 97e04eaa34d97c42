// Reading progress: read records per reader, book and chapter, the history entry per reader
// and book, and the shelf entry's place when the book is on the reader's shelf.
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "framework/db/db.h"
#include "internal/dao/bookshelves.h"
#include "internal/dao/chapters.h"
#include "internal/dao/user_read_history.h"
#include "internal/dao/user_read_records.h"
#include "internal/dao/users.h"
#include "internal/logic/chapter/chapter.h"
#include "internal/logic/counters/counters.h"
#include "internal/model/do/bookshelves.h"
#include "internal/model/do/user_read_history.h"
#include "internal/model/do/user_read_records.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

constexpr std::int64_t kReading = 1;
constexpr std::int64_t kFinished = 2;

// A percent taken as an unsigned number: negative values are out of range as well.
bool ValidProgress(std::int64_t progress) {
  return static_cast<std::uint64_t>(progress) <= 100;
}

fw::Status RequireReader(const fw::Ctx& ctx, std::int64_t user) {
  auto found = dao::Users.Ctx(ctx).WherePri(user).Exists();
  if (!found) return fw::Fail(ecode::Fail.Sub("user_query_failed"));
  if (!*found) return fw::Fail(ecode::NotFound.Sub("user_not_found"));
  return fw::Ok();
}

// Writes one report inside its unit of work. The reader's row is locked first, so the reports
// of one reader run one after the other and never both insert the same record or history row.
fw::Status WriteReport(const fw::Ctx& tx, const catalogue::Catalogue& cache, std::int64_t user,
                       std::int64_t book, const std::vector<model::ChapterProgressItem>& items) {
  auto locked = dao::Users.Ctx(tx).WherePri(user).LockUpdate().Exists();
  if (!locked) return fw::Fail(ecode::Fail.Sub("user_query_failed"));
  if (!*locked) return fw::Fail(ecode::NotFound.Sub("user_not_found"));
  const std::string now = fw::db::NowText();

  // Read records, in the order sent; an id listed twice is written twice, the later one wins.
  const auto& r = dao::UserReadRecords.Columns();
  for (const auto& item : items) {
    auto mine = dao::UserReadRecords.Ctx(tx)
                    .Where(r.UserId, user)
                    .Where(r.BookId, book)
                    .Where(r.ChapterId, item.ChapterId);
    auto found = mine.Exists();
    if (!found) return fw::Fail(ecode::Fail.Sub("read_record_query_failed"));
    model::do_::UserReadRecords row;
    row.Progress = item.Progress;
    row.ReadAt = now;
    if (*found) {
      if (auto updated = mine.Update(row); !updated) {
        return fw::Fail(ecode::Fail.Sub("read_record_update_failed"));
      }
      continue;
    }
    row.UserId = user;
    row.BookId = book;
    row.ChapterId = item.ChapterId;
    if (auto created = dao::UserReadRecords.Ctx(tx).Insert(row); !created) {
      return fw::Fail(ecode::Fail.Sub("read_record_create_failed"));
    }
  }

  // The last chapter is the one of the last item, whatever its progress or place.
  const std::int64_t last = items.back().ChapterId;

  // History.
  const auto& h = dao::UserReadHistory.Columns();
  auto entry = dao::UserReadHistory.Ctx(tx).Where(h.UserId, user).Where(h.BookId, book);
  auto seen = entry.Exists();
  if (!seen) return fw::Fail(ecode::Fail.Sub("history_query_failed"));
  model::do_::UserReadHistory history;
  history.ChapterId = last;
  history.ReadAt = now;
  if (*seen) {
    if (auto updated = entry.Update(history); !updated) {
      return fw::Fail(ecode::Fail.Sub("history_update_failed"));
    }
  } else {
    history.UserId = user;
    history.BookId = book;
    if (auto created = dao::UserReadHistory.Ctx(tx).Insert(history); !created) {
      return fw::Fail(ecode::Fail.Sub("history_create_failed"));
    }
    // The reader's first row of the book: one reader more, shown in the book lists.
    if (!counters::ReaderCame(tx, book)) return fw::Fail(ecode::Fail.Sub("history_create_failed"));
    catalogue::Changed(cache, tx, {catalogue::Part::kBooks});
  }

  // The shelf entry, when the book is on the shelf.
  const auto& s = dao::Bookshelves.Columns();
  auto shelf = dao::Bookshelves.Ctx(tx).Where(s.UserId, user).Where(s.BookId, book);
  auto shelved = shelf.Exists();
  if (!shelved) return fw::Fail(ecode::Fail.Sub("bookshelf_query_failed"));
  if (!*shelved) return fw::Ok();

  const auto& c = dao::Chapters.Columns();
  auto chapters = dao::Chapters.Ctx(tx).Where(c.BookId, book);
  auto total = chapters.Count();
  if (!total) return fw::Fail(ecode::Fail.Sub("chapter_count_failed"));
  double percent = 0;
  if (*total > 0) {
    auto read = dao::UserReadRecords.Ctx(tx)
                    .Where(r.UserId, user)
                    .Where(r.BookId, book)
                    .WhereGT(r.ChapterId, std::int64_t{0})
                    .Count();
    if (!read) return fw::Fail(ecode::Fail.Sub("read_chapter_count_failed"));
    percent = std::min(static_cast<double>(*read) / static_cast<double>(*total) * 100.0, 100.0);
  }
  auto final_chapter = chapters.OrderBy(c.Sort, fw::db::kDesc).Limit(1).Array<std::int64_t>(c.Id);
  if (!final_chapter) return fw::Fail(ecode::Fail.Sub("chapter_query_failed"));
  const bool finished = !final_chapter->empty() && final_chapter->front() == last;

  model::do_::Bookshelves place;
  place.LastReadChapterId = last;
  place.LastReadPercent = percent;
  place.LastReadAt = now;
  place.ReadStatus = finished ? kFinished : kReading;
  if (auto updated = shelf.Update(place); !updated) {
    return fw::Fail(ecode::Fail.Sub("bookshelf_update_failed"));
  }
  return fw::Ok();
}

// The answer of a report whose unit of work failed outside its statements.
fw::Error ReportFailure(const fw::Error& error) {
  return ecode::CodedOr(error, ecode::Fail.Sub("read_record_update_failed"));
}

}  // namespace

fw::Result<model::ChapterAppProgressOut> sChapter::AppBatchProgress(
    const fw::Ctx& ctx, const model::ChapterAppBatchProgressIn& in) const {
  // Every check comes before any write.
  if (in.UserId == 0) return fw::Fail(ecode::Fail.Sub("user_id_required"));
  if (in.BookId == 0) return fw::Fail(ecode::Fail.Sub("book_id_required"));
  if (in.Chapters.empty()) return fw::Fail(ecode::Fail.Sub("chapters_required"));
  FW_TRY(RequireReader(ctx, in.UserId));
  std::vector<fw::db::Value> ids;
  ids.reserve(in.Chapters.size());
  for (const auto& item : in.Chapters) {
    if (item.ChapterId == 0) return fw::Fail(ecode::Fail.Sub("chapter_id_required"));
    if (!ValidProgress(item.Progress)) return fw::Fail(ecode::Fail.Sub("progress_invalid"));
    ids.emplace_back(item.ChapterId);
  }
  // One listed chapter must belong to the book; the others are recorded as they come.
  const auto& c = dao::Chapters.Columns();
  auto ours =
      dao::Chapters.Ctx(ctx).WhereIn(c.Id, std::move(ids)).Where(c.BookId, in.BookId).Exists();
  if (!ours) return fw::Fail(ecode::Fail.Sub("chapter_query_failed"));
  if (!*ours) return fw::Fail(ecode::NotFound.Sub("chapter_not_found"));

  auto done = dao::UserReadRecords.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    return WriteReport(tx, catalogue_, in.UserId, in.BookId, in.Chapters);
  });
  if (!done) return fw::Fail(ReportFailure(done.error()));
  return model::ChapterAppProgressOut{.Success = true};
}

fw::Result<model::ChapterAppProgressOut> sChapter::AppProgress(
    const fw::Ctx& ctx, const model::ChapterAppProgressIn& in) const {
  if (in.UserId == 0) return fw::Fail(ecode::Fail.Sub("user_id_required"));
  if (in.BookId == 0) return fw::Fail(ecode::Fail.Sub("book_id_required"));
  if (in.ChapterId == 0) return fw::Fail(ecode::Fail.Sub("chapter_id_required"));
  if (!ValidProgress(in.Progress)) return fw::Fail(ecode::Fail.Sub("progress_invalid"));
  // The chapter must exist, by id alone.
  auto chapter = dao::Chapters.Ctx(ctx).WherePri(in.ChapterId).Exists();
  if (!chapter) return fw::Fail(ecode::Fail.Sub("chapter_query_failed"));
  if (!*chapter) return fw::Fail(ecode::NotFound.Sub("chapter_not_found"));
  FW_TRY(RequireReader(ctx, in.UserId));
  const std::vector<model::ChapterProgressItem> items = {
      {.ChapterId = in.ChapterId, .Progress = in.Progress}};
  auto done = dao::UserReadRecords.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    return WriteReport(tx, catalogue_, in.UserId, in.BookId, items);
  });
  if (!done) return fw::Fail(ReportFailure(done.error()));
  return model::ChapterAppProgressOut{.Success = true};
}

}  // namespace logic

// The reader's view of chapters: a book's chapter list with the caller's read and bought
// state, and the text of one chapter (a locked one only for a reader who bought it).
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/db/db.h"
#include "internal/dao/chapters.h"
#include "internal/dao/user_chapter_purchases.h"
#include "internal/dao/user_read_records.h"
#include "internal/logic/chapter/chapter.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

// What the list reads of a reader's read record.
struct ReadMark {
  std::int64_t ChapterId = 0;
  std::optional<std::string> ReadAt{};
  static auto Columns() {
    using fw::db::Col;
    return std::tuple{Col(model::UserReadRecordsColumns::ChapterId, &ReadMark::ChapterId),
                      Col(model::UserReadRecordsColumns::ReadAt, &ReadMark::ReadAt)};
  }
};

// Fills the reader's state of each row of a non-empty page: any read record means read through
// (100), whatever progress it stores; a free chapter counts as bought, a locked one when the
// reader bought it. Either look-up failing fails the list.
//
// Both look-ups go by reader and chapter. The rows also carry a book id, but it is the book at
// the time they were written: a chapter moved to another book, or reported under another book,
// stays read and bought for the reader. A chapter reported under two books has a read record
// for each; either one marks it read.
fw::Status MarkReaderState(const fw::Ctx& ctx, std::int64_t user_id,
                           std::vector<model::ChapterAppItem>& rows) {
  std::vector<fw::db::Value> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.emplace_back(row.Id);

  const auto& r = dao::UserReadRecords.Columns();
  auto marks = dao::UserReadRecords.Ctx(ctx)
                   .Where(r.UserId, user_id)
                   .WhereIn(r.ChapterId, ids)
                   .AllAs<ReadMark>();
  if (!marks) return fw::Fail(ecode::Fail.Sub("read_record_query_failed"));

  const auto& p = dao::UserChapterPurchases.Columns();
  auto bought = dao::UserChapterPurchases.Ctx(ctx)
                    .Where(p.UserId, user_id)
                    .WhereIn(p.ChapterId, std::move(ids))
                    .Array<std::int64_t>(p.ChapterId);
  if (!bought) return fw::Fail(ecode::Fail.Sub("purchase_record_query_failed"));

  std::unordered_map<std::int64_t, std::optional<std::string>> read_at;
  for (auto& mark : *marks) read_at.emplace(mark.ChapterId, std::move(mark.ReadAt));
  const std::unordered_set<std::int64_t> purchased(bought->begin(), bought->end());
  for (auto& row : rows) {
    if (auto it = read_at.find(row.Id); it != read_at.end()) {
      row.ReadProgress = 100;
      row.ReadAt = it->second;
    }
    row.IsPurchased = row.IsLocked == 0 || purchased.contains(row.Id);
  }
  return fw::Ok();
}

}  // namespace

fw::Result<model::ChapterAppListOut> sChapter::AppList(const fw::Ctx& ctx,
                                                       const model::ChapterAppListIn& in) const {
  if (in.BookId == 0) return fw::Fail(ecode::Fail.Sub("chapter_book_id_required"));
  const auto& c = dao::Chapters.Columns();
  auto query = dao::Chapters.Ctx(ctx).Where(c.BookId, in.BookId);
  if (in.IsDesc) query = query.OrderBy(c.Sort, fw::db::kDesc);
  // The total of the book's chapters is kept, and the rows of its first pages; the reader's
  // state is read for each request below.
  auto paged = listing::Page(query, in.Page, in.Size, limits_.max_chapter_rows).DeferredPage();
  auto page = catalogue::Page<model::ChapterAppItem>(catalogue_, ctx, {catalogue::Part::kChapters},
                                                     paged, catalogue::Rows::kFirstPages);
  if (!page) return fw::Fail(ecode::Fail.Sub("chapter_query_failed"));
  // A guest keeps the zero state on every row: not read, not bought, free chapters included.
  if (in.UserId > 0 && !page->list.empty()) {
    FW_TRY(MarkReaderState(ctx, in.UserId, page->list));
  }
  return model::ChapterAppListOut{.List = std::move(page->list), .Total = page->total};
}

fw::Result<model::ChapterAppDetailOut> sChapter::AppDetail(
    const fw::Ctx& ctx, const model::ChapterAppDetailIn& in) const {
  if (in.Id == 0) return fw::Fail(ecode::Fail.Sub("chapter_id_required"));
  auto chapter = dao::Chapters.Ctx(ctx).WherePri(in.Id).OneAs<model::ChapterAppDetailOut>();
  if (!chapter) return fw::Fail(ecode::Fail.Sub("chapter_query_failed"));
  if (!*chapter) return fw::Fail(ecode::NotFound.Sub("chapter_not_found"));
  if ((*chapter)->IsLocked != 0) {
    // A guest owns nothing: no look-up.
    if (in.UserId == 0) return fw::Fail(ecode::Fail.Sub("chapter_locked"));
    const auto& p = dao::UserChapterPurchases.Columns();
    auto bought = dao::UserChapterPurchases.Ctx(ctx)
                      .Where(p.UserId, in.UserId)
                      .Where(p.ChapterId, in.Id)
                      .Exists();
    if (!bought) return fw::Fail(ecode::Fail.Sub("purchase_query_failed"));
    if (!*bought) return fw::Fail(ecode::Fail.Sub("chapter_locked"));
  }
  return std::move(**chapter);
}

}  // namespace logic

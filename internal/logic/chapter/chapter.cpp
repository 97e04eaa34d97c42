// Back-office upkeep of chapters. Authors act only on chapters of their own books (see
// internal/logic/ownership); administrators on every chapter, also of book ids that name no
// book. No book counter changes when chapters are added, edited or deleted.
#include "internal/logic/chapter/chapter.h"

#include <optional>

#include "framework/db/db.h"
#include "internal/dao/chapters.h"
#include "internal/dao/user_chapter_purchases.h"
#include "internal/dao/user_read_records.h"
#include "internal/logic/ownership/ownership.h"
#include "internal/model/do/chapters.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

// The seven columns that Create and Update write, exactly as given.
template <class In>
model::do_::Chapters WritableColumns(const In& in) {
  model::do_::Chapters row;
  row.BookId = in.BookId;
  row.Title = in.Title;
  row.Content = in.Content;
  row.WordCount = in.WordCount;
  row.Sort = in.Sort;
  row.IsLocked = in.IsLocked;
  row.RequiredScore = in.RequiredScore;
  return row;
}

// A price or word count below zero is no price or count: refused as an invalid field (code 51)
// before anything is written.
template <class In>
fw::Status CheckCounts(const In& in) {
  if (in.RequiredScore < 0) return fw::Fail(fw::Error::Validation("requiredScore is negative"));
  if (in.WordCount < 0) return fw::Fail(fw::Error::Validation("wordCount is negative"));
  return fw::Ok();
}

// The live chapter `id`, read for update so that its book cannot change before the unit of work
// ends, and the caller's right to it: the chapter's book must be in the caller's scope. A missing
// chapter answers NotFound to an administrator and Denied to an author (it is no chapter of
// theirs). Answers the chapter's book id.
fw::Result<std::int64_t> LockChapter(const fw::Ctx& tx, const ownership::Scope& scope,
                                     std::int64_t id) {
  const auto& c = dao::Chapters.Columns();
  auto books = dao::Chapters.Ctx(tx).WherePri(id).LockUpdate().Array<std::int64_t>(c.BookId);
  if (!books) return fw::Fail(ecode::Fail.Sub("chapter_query_failed"));
  if (books->empty()) {
    return fw::Fail(scope.all ? ecode::NotFound.Sub("chapter_not_found") : ecode::Denied);
  }
  FW_TRY(ownership::RequireOwnBook(tx, scope, books->front(), /*lock=*/true));
  return books->front();
}

}  // namespace

fw::Result<model::ChapterListOut> sChapter::List(const fw::Ctx& ctx,
                                                 const model::ChapterListIn& in) const {
  FW_TRY(listing::CheckFilterText(in.Title));
  auto scope = ownership::ScopeOf(ctx, in.Requester);
  if (!scope) return fw::Fail(scope.error());
  const auto& c = dao::Chapters.Columns();
  auto query = dao::Chapters.Ctx(ctx);
  // The total of these conditions is kept. An author's list of all their books depends on which
  // books are theirs, so on the books' generation too.
  catalogue::Parts parts = {catalogue::Part::kChapters};
  if (in.BookId != 0) {
    // Naming a book outside the caller's scope is refused, not answered with an empty list.
    FW_TRY(ownership::RequireOwnBook(ctx, *scope, in.BookId));
    query = query.Where(c.BookId, in.BookId);
  } else {
    query = ownership::OnlyOwnBooks(*scope, query, c.BookId);
    if (!scope->all) parts = {catalogue::Part::kChapters, catalogue::Part::kBooks};
  }
  if (!in.Title.empty()) query = query.WhereContains(c.Title, in.Title);
  if (in.IsLocked != 0) query = query.Where(c.IsLocked, in.IsLocked);
  // No order: rows come in the order of the index that finds the page's ids. Errors pass up
  // unchanged.
  auto paged = listing::Page(query, in.Page, in.Size, limits_.max_page_rows).DeferredPage();
  auto page =
      catalogue::Page<model::Chapter>(catalogue_, ctx, parts, paged, catalogue::Rows::kRead);
  if (!page) return fw::Fail(page.error());
  return model::ChapterListOut{.Total = page->total, .List = std::move(page->list)};
}

fw::Result<model::ChapterCRUDOut> sChapter::Create(const fw::Ctx& ctx,
                                                   const model::ChapterAddIn& in) const {
  FW_TRY(CheckCounts(in));
  auto done = dao::Chapters.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    // The book row stays locked until the insert commits, so its owner cannot change between.
    FW_TRY(ownership::RequireOwnBook(tx, in.Requester, in.BookId, /*lock=*/true));
    auto id = dao::Chapters.Ctx(tx).Insert(WritableColumns(in));
    if (!id) return fw::Fail(ecode::Fail.Sub("chapter_create_failed"));
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kChapters});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::ChapterCRUDOut{.Success = true};
}

fw::Result<model::ChapterCRUDOut> sChapter::Update(const fw::Ctx& ctx,
                                                   const model::ChapterEditIn& in) const {
  FW_TRY(CheckCounts(in));
  auto done = dao::Chapters.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    auto scope = ownership::ScopeOf(tx, in.Requester);
    if (!scope) return fw::Fail(scope.error());
    auto book = LockChapter(tx, *scope, in.Id);
    if (!book) return fw::Fail(book.error());
    // A chapter moved to another book must land in the caller's scope too.
    if (in.BookId != *book) {
      FW_TRY(ownership::RequireOwnBook(tx, *scope, in.BookId, /*lock=*/true));
    }
    auto updated = dao::Chapters.Ctx(tx).WherePri(in.Id).Update(WritableColumns(in));
    if (!updated) return fw::Fail(ecode::Fail.Sub("chapter_update_failed"));
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kChapters});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::ChapterCRUDOut{.Success = true};
}

// The readers' read records and purchases of the chapter go with it, in one unit of work; the
// points they paid stay spent and their ledger rows stay. History and shelf rows pointing at
// the chapter are left as they are.
fw::Result<model::ChapterCRUDOut> sChapter::Delete(const fw::Ctx& ctx,
                                                   const model::ChapterDelIn& in) const {
  auto done = dao::Chapters.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    auto scope = ownership::ScopeOf(tx, in.Requester);
    if (!scope) return fw::Fail(scope.error());
    auto book = LockChapter(tx, *scope, in.Id);
    if (!book) return fw::Fail(book.error());
    auto records = dao::UserReadRecords.Ctx(tx)
                       .Where(dao::UserReadRecords.Columns().ChapterId, in.Id)
                       .Delete();
    if (!records) return fw::Fail(ecode::Fail.Sub("read_record_delete_failed"));
    auto purchases = dao::UserChapterPurchases.Ctx(tx)
                         .Where(dao::UserChapterPurchases.Columns().ChapterId, in.Id)
                         .Delete();
    if (!purchases) return fw::Fail(ecode::Fail.Sub("purchase_delete_failed"));
    auto deleted = dao::Chapters.Ctx(tx).WherePri(in.Id).Delete();
    if (!deleted) return fw::Fail(ecode::Fail.Sub("chapter_delete_failed"));
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kChapters});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::ChapterCRUDOut{.Success = true};
}

}  // namespace logic

// Back-office upkeep of chapters. Authors act only on chapters of their own books (see
// internal/logic/ownership); administrators on every chapter. A chapter is written only into a
// live book, and every write keeps the counters of the books it touches (internal/logic/counters)
// in its unit of work.
#include "internal/logic/chapter/chapter.h"

#include <algorithm>
#include <optional>

#include "framework/db/db.h"
#include "internal/dao/chapters.h"
#include "internal/dao/user_chapter_purchases.h"
#include "internal/dao/user_read_records.h"
#include "internal/logic/counters/counters.h"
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

// A price or word count below zero is no price or count, and a chapter is locked (1) or free (0):
// anything else is refused as an invalid field (code 51) before anything is written.
template <class In>
fw::Status CheckCounts(const In& in) {
  if (in.RequiredScore < 0) return fw::Fail(fw::Error::Validation("requiredScore is negative"));
  if (in.WordCount < 0) return fw::Fail(fw::Error::Validation("wordCount is negative"));
  if (in.IsLocked != 0 && in.IsLocked != 1) {
    return fw::Fail(fw::Error::Validation("isLocked is neither 0 nor 1"));
  }
  return fw::Ok();
}

// What a write needs of the chapter it changes.
struct LockedChapter {
  std::int64_t bookId = 0;
  std::int64_t wordCount = 0;
  static auto Columns() {
    using C = model::ChaptersColumns;
    return std::tuple{fw::db::Col(C::BookId, &LockedChapter::bookId),
                      fw::db::Col(C::WordCount, &LockedChapter::wordCount)};
  }
};

// The live chapter `id`, read for update so that its book cannot change before the unit of work
// ends. A missing chapter answers NotFound to an administrator and Denied to an author (it is no
// chapter of theirs).
fw::Result<LockedChapter> LockChapter(const fw::Ctx& tx, const ownership::Scope& scope,
                                      std::int64_t id) {
  auto chapter = dao::Chapters.Ctx(tx).WherePri(id).LockUpdate().OneAs<LockedChapter>();
  if (!chapter) return fw::Fail(ecode::Fail.Sub("chapter_query_failed"));
  if (!chapter->has_value()) {
    return fw::Fail(scope.all ? ecode::NotFound.Sub("chapter_not_found") : ecode::Denied);
  }
  return **chapter;
}

// The rows of the books `ids` locked in order of id (so that two writes that touch the same two
// books never wait for each other), each nullopt when the book is not live.
fw::Result<std::vector<std::optional<counters::Book>>> LockBooks(const fw::Ctx& tx,
                                                                 std::vector<std::int64_t> ids) {
  std::vector<std::int64_t> order = ids;
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  std::vector<std::optional<counters::Book>> locked(ids.size());
  for (std::int64_t id : order) {
    auto book = counters::Lock(tx, id);
    if (!book) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == id) locked[i] = *book;
    }
  }
  return locked;
}

// A book the caller may write chapters into: live, and for an author their own. A missing or
// deleted book answers NotFound to an administrator and Denied to an author.
fw::Status RequireWritable(const ownership::Scope& scope,
                           const std::optional<counters::Book>& book) {
  if (!book) return fw::Fail(scope.all ? ecode::NotFound.Sub("book_not_found") : ecode::Denied);
  if (!scope.all && book->authorId != scope.author_id) return fw::Fail(ecode::Denied);
  return fw::Ok();
}

// A book a chapter is taken out of: an author's must be their own live book; an administrator
// may take chapters out of any book, also one that is not live (a stray chapter).
fw::Status RequireRemovable(const ownership::Scope& scope,
                            const std::optional<counters::Book>& book) {
  if (scope.all) return fw::Ok();
  return RequireWritable(scope, book);
}

// The counters after a chapter of `words` words left `book` (or the stray chapters when the book
// is not live).
fw::Status Removed(const fw::Ctx& tx, const std::optional<counters::Book>& book,
                   std::int64_t words) {
  return book ? counters::Write(tx, *book, -1, -words) : counters::StrayChapters(tx, -1);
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
  if (!in.Title.empty()) {
    query = query.WhereContains(c.Title, in.Title, dao::Chapters.TitleIndex());
  }
  if (in.IsLocked != 0) query = query.Where(c.IsLocked, in.IsLocked);
  // Every live chapter, or those of an author's live books: the books' counters tell how many,
  // without counting millions of chapters after each write.
  if (in.BookId == 0 && in.Title.empty() && in.IsLocked == 0) {
    query = counters::CountedByBooks(query, scope->all ? 0 : scope->author_id);
  }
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
  FW_TRY(dao::Chapters.Ctx(ctx).Fits(WritableColumns(in)));
  auto scope = ownership::ScopeOf(ctx, in.Requester);
  if (!scope) return fw::Fail(scope.error());
  auto done = dao::Chapters.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    // The book row stays locked until the insert commits: its owner cannot change between, a
    // deletion of the book waits (or has happened: no chapter of a gone book), and the chapter
    // writes of the book count one after another.
    auto books = LockBooks(tx, {in.BookId});
    if (!books) return fw::Fail(books.error());
    const auto& book = books->front();
    FW_TRY(RequireWritable(*scope, book));
    auto id = dao::Chapters.Ctx(tx).Insert(WritableColumns(in));
    if (!id) return fw::Fail(ecode::Fail.Sub("chapter_create_failed"));
    if (!counters::Write(tx, *book, 1, in.WordCount)) {
      return fw::Fail(ecode::Fail.Sub("chapter_create_failed"));
    }
    // The book's counters show in the book lists.
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kChapters, catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::ChapterCRUDOut{.Success = true};
}

fw::Result<model::ChapterCRUDOut> sChapter::Update(const fw::Ctx& ctx,
                                                   const model::ChapterEditIn& in) const {
  FW_TRY(CheckCounts(in));
  FW_TRY(dao::Chapters.Ctx(ctx).Fits(WritableColumns(in)));
  auto scope = ownership::ScopeOf(ctx, in.Requester);
  if (!scope) return fw::Fail(scope.error());
  auto done = dao::Chapters.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    auto chapter = LockChapter(tx, *scope, in.Id);
    if (!chapter) return fw::Fail(chapter.error());
    // The book it leaves and the book it lands in (the same one unless it moves).
    auto books = LockBooks(tx, {chapter->bookId, in.BookId});
    if (!books) return fw::Fail(books.error());
    const auto& from = (*books)[0];
    const auto& to = (*books)[1];
    FW_TRY(RequireRemovable(*scope, from));
    FW_TRY(RequireWritable(*scope, to));
    auto updated = dao::Chapters.Ctx(tx).WherePri(in.Id).Update(WritableColumns(in));
    if (!updated) return fw::Fail(ecode::Fail.Sub("chapter_update_failed"));
    fw::Status counted = fw::Ok();
    if (chapter->bookId == in.BookId) {
      counted = counters::Write(tx, *to, 0, in.WordCount - chapter->wordCount);
    } else {
      counted = Removed(tx, from, chapter->wordCount);
      if (counted) counted = counters::Write(tx, *to, 1, in.WordCount);
    }
    if (!counted) return fw::Fail(ecode::Fail.Sub("chapter_update_failed"));
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kChapters, catalogue::Part::kBooks});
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
  auto scope = ownership::ScopeOf(ctx, in.Requester);
  if (!scope) return fw::Fail(scope.error());
  auto done = dao::Chapters.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    auto chapter = LockChapter(tx, *scope, in.Id);
    if (!chapter) return fw::Fail(chapter.error());
    auto books = LockBooks(tx, {chapter->bookId});
    if (!books) return fw::Fail(books.error());
    const auto& book = books->front();
    FW_TRY(RequireRemovable(*scope, book));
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
    if (!Removed(tx, book, chapter->wordCount)) {
      return fw::Fail(ecode::Fail.Sub("chapter_delete_failed"));
    }
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kChapters, catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::ChapterCRUDOut{.Success = true};
}

}  // namespace logic

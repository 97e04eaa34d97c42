#include "internal/logic/book/book.h"

#include "framework/db/db.h"
#include "internal/dao/authors.h"
#include "internal/dao/books.h"
#include "internal/dao/categories.h"
#include "internal/logic/cascade/book_traces.h"
#include "internal/logic/ownership/ownership.h"
#include "internal/logic/sorting/sort_text.h"
#include "internal/model/do/books.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

// The live book with this id must exist; `lock` reads it for update (inside a unit of work).
fw::Status RequireBook(const fw::Ctx& ctx, std::int64_t id, bool lock = false) {
  auto query = dao::Books.Ctx(ctx).WherePri(id);
  auto exists = (lock ? query.LockUpdate() : query).Exists();
  if (!exists) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
  if (!*exists) return fw::Fail(ecode::NotFound.Sub("book_not_found"));
  return fw::Ok();
}

// The caller may act on the live book `id`, locked until the unit of work ends: an author on
// their own book only (a missing one is refused as another's), an administrator on any book
// that exists.
fw::Status RequireActionableBook(const fw::Ctx& tx, const model::Caller& caller, std::int64_t id) {
  FW_TRY(ownership::RequireOwnBook(tx, caller, id, /*lock=*/true));
  return RequireBook(tx, id, /*lock=*/true);
}

// The title must not be held by another live book (`except`: the book being renamed).
fw::Status RequireFreeTitle(const fw::Ctx& ctx, const std::string& title, std::int64_t except) {
  const auto& c = dao::Books.Columns();
  auto query = dao::Books.Ctx(ctx).Where(c.Title, title);
  if (except != 0) query = query.WhereNot(c.Id, except);
  auto taken = query.Exists();
  if (!taken) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
  if (*taken) return fw::Fail(ecode::Params.Sub("book_exists"));
  return fw::Ok();
}

// The author and the category a book names must be live rows, locked until the unit of work
// ends: a deletion of either waits for the book's write, or went first and the write is refused
// (no book points at a row that is gone).
fw::Status RequireLiveLinks(const fw::Ctx& tx, std::int64_t author_id, std::int64_t category_id) {
  auto author = dao::Authors.Ctx(tx).WherePri(author_id).LockUpdate().Exists();
  if (!author) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
  if (!*author) return fw::Fail(ecode::NotFound.Sub("author_not_found"));
  auto category = dao::Categories.Ctx(tx).WherePri(category_id).LockUpdate().Exists();
  if (!category) return fw::Fail(ecode::Fail.Sub("category_query_failed"));
  if (!*category) return fw::Fail(ecode::NotFound.Sub("category_not_found"));
  return fw::Ok();
}

// A write refused by the unique key on live titles lost a race with a concurrent create or
// rename that passed the same check.
fw::Error WriteFailure(const fw::Error& error, const fw::Error& failure) {
  if (fw::db::IsDuplicateKey(error)) return ecode::Params.Sub("book_exists");
  return failure;
}

// The promotion flags (recommended, featured, hot) are set by administrators: on their own
// routes (`/book/set-*`, which authors cannot reach), and through create and edit.
bool SetsPromotionFlags(const model::Caller& caller) {
  return caller.Role == "admin";
}

// The columns that Create and Update write: seven from the request, and for an administrator
// the recommended flag as sent. The featured and hot flags, the language and the rating are
// left alone.
template <class In>
model::do_::Books EditableColumns(const In& in) {
  model::do_::Books row;
  row.AuthorId = in.AuthorId;
  row.CategoryId = in.CategoryId;
  row.Title = in.Title;
  row.CoverUrl = in.CoverUrl;
  row.Description = in.Description;
  row.Status = in.Status;
  row.Tags = in.Tags;
  if (SetsPromotionFlags(in.Requester)) row.IsRecommended = in.IsRecommended;
  return row;
}

// Sets one promotion flag of a book the caller may act on.
fw::Result<model::BookCRUDOut> SetFlag(const fw::Ctx& ctx, const catalogue::Catalogue& cache,
                                       const model::Caller& caller, std::int64_t id,
                                       const model::do_::Books& flag) {
  auto done = dao::Books.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(RequireActionableBook(tx, caller, id));
    auto updated = dao::Books.Ctx(tx).WherePri(id).Update(flag);
    if (!updated) return fw::Fail(ecode::Fail.Sub("book_update_failed"));
    catalogue::Changed(cache, tx, {catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::BookCRUDOut{.Success = true};
}

}  // namespace

fw::Result<model::BookCRUDOut> sBook::Create(const fw::Ctx& ctx, const model::BookAddIn& in) const {
  FW_TRY(dao::Books.Ctx(ctx).Fits(EditableColumns(in)));
  FW_TRY(ownership::RequireOwnAuthor(ctx, in.Requester, in.AuthorId));
  // One unit of work, so that a conflict with a concurrent create runs the title check again.
  auto done = dao::Books.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(RequireFreeTitle(tx, in.Title, 0));
    FW_TRY(RequireLiveLinks(tx, in.AuthorId, in.CategoryId));
    auto row = EditableColumns(in);
    // An author's new book starts unpromoted, whatever the request says.
    if (!SetsPromotionFlags(in.Requester)) row.IsRecommended = row.IsFeatured = row.IsHot = 0;
    auto id = dao::Books.Ctx(tx).Insert(row);
    if (!id) return fw::Fail(WriteFailure(id.error(), ecode::Fail.Sub("book_create_failed")));
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done) return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("book_create_failed")));
  return model::BookCRUDOut{.Success = true};
}

fw::Result<model::BookCRUDOut> sBook::Update(const fw::Ctx& ctx,
                                             const model::BookEditIn& in) const {
  FW_TRY(dao::Books.Ctx(ctx).Fits(EditableColumns(in)));
  auto done = dao::Books.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(RequireActionableBook(tx, in.Requester, in.Id));
    // An author keeps the book: the new owner must be the author too.
    FW_TRY(ownership::RequireOwnAuthor(tx, in.Requester, in.AuthorId));
    FW_TRY(RequireFreeTitle(tx, in.Title, in.Id));
    FW_TRY(RequireLiveLinks(tx, in.AuthorId, in.CategoryId));
    // An author's edit keeps the stored promotion flags.
    auto updated = dao::Books.Ctx(tx).WherePri(in.Id).Update(EditableColumns(in));
    if (!updated)
      return fw::Fail(WriteFailure(updated.error(), ecode::Fail.Sub("book_update_failed")));
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::BookCRUDOut{.Success = true};
}

fw::Result<model::BookCRUDOut> sBook::Delete(const fw::Ctx& ctx, const model::BookDelIn& in) const {
  auto done = dao::Books.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(RequireActionableBook(tx, in.Requester, in.Id));
    FW_TRY(cascade::RemoveBookTraces(tx, {in.Id}));
    auto deleted = dao::Books.Ctx(tx).WherePri(in.Id).Delete();
    if (!deleted) return fw::Fail(ecode::Fail.Sub("book_delete_failed"));
    // Its chapters went with it.
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kBooks, catalogue::Part::kChapters});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::BookCRUDOut{.Success = true};
}

fw::Result<model::BookListOut> sBook::List(const fw::Ctx& ctx, const model::BookListIn& in) const {
  FW_TRY(listing::CheckFilterText(in.Title));
  const auto& c = dao::Books.Columns();
  auto query = dao::Books.Ctx(ctx);
  if (!in.Title.empty()) query = query.WhereContains(c.Title, in.Title, dao::Books.TitleIndex());
  if (in.CategoryId != 0) query = query.Where(c.CategoryId, in.CategoryId);
  if (in.AuthorId != 0) query = query.Where(c.AuthorId, in.AuthorId);
  if (in.Status != 0) query = query.Where(c.Status, in.Status);
  if (in.IsRecommended != 0) query = query.Where(c.IsRecommended, in.IsRecommended);
  // A sort text not of the accepted form orders nothing; without one rows come in the
  // database's order. Errors pass up unchanged.
  query = sorting::OrderBySortText(query, in.Sort);
  // The total of these conditions is kept; the rows are read (the ids of the page first).
  auto paged =
      listing::Page(query, in.Page, in.Size, limits_.max_page_rows).DeferredPage().WithAll();
  auto page = catalogue::Page<model::Book>(catalogue_, ctx, {catalogue::Part::kBooks}, paged,
                                           catalogue::Rows::kRead);
  if (!page) return fw::Fail(page.error());
  return model::BookListOut{.Total = page->total, .List = std::move(page->list)};
}

fw::Result<model::BookCRUDOut> sBook::SetFeatured(const fw::Ctx& ctx,
                                                  const model::BookSetFeaturedIn& in) const {
  model::do_::Books flag;
  flag.IsFeatured = in.IsFeatured;
  return SetFlag(ctx, catalogue_, in.Requester, in.Id, flag);
}

fw::Result<model::BookCRUDOut> sBook::SetRecommended(const fw::Ctx& ctx,
                                                     const model::BookSetRecommendedIn& in) const {
  model::do_::Books flag;
  flag.IsRecommended = in.IsRecommended;
  return SetFlag(ctx, catalogue_, in.Requester, in.Id, flag);
}

fw::Result<model::BookCRUDOut> sBook::SetHot(const fw::Ctx& ctx,
                                             const model::BookSetHotIn& in) const {
  model::do_::Books flag;
  flag.IsHot = in.IsHot;
  return SetFlag(ctx, catalogue_, in.Requester, in.Id, flag);
}

}  // namespace logic

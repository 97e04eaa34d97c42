#include "internal/logic/book_recommendations/book_recommendations.h"

#include "framework/db/db.h"
#include "internal/dao/book_recommendations.h"
#include "internal/dao/books.h"
#include "internal/logic/upload/image_checks.h"
#include "internal/model/do/book_recommendations.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

using Out = model::BookRecommendationsCRUDOut;

// Lists read by position; equal positions keep the order of their ids, which is the order of
// the (status, sort_order) index.
fw::db::Query ByPosition(const fw::db::Query& query) {
  const auto& cols = dao::BookRecommendations.Columns();
  return query.OrderBy(cols.SortOrder).OrderBy(cols.Id);
}

// The live recommendation with this id must exist.
fw::Status RequireRecommendation(const fw::Ctx& ctx, std::int64_t id) {
  auto exists = dao::BookRecommendations.Ctx(ctx).WherePri(id).Exists();
  if (!exists) return fw::Fail(ecode::Fail.Sub("book_recommendation_query_failed"));
  if (!*exists) return fw::Fail(ecode::NotFound.Sub("book_recommendation_not_found"));
  return fw::Ok();
}

// A slot names a live book, locked until the unit of work ends: the book's deletion waits for
// the write, or went first and the write is refused.
fw::Status RequireLiveBook(const fw::Ctx& tx, std::int64_t book_id) {
  auto book = dao::Books.Ctx(tx).WherePri(book_id).LockUpdate().Exists();
  if (!book) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
  if (!*book) return fw::Fail(ecode::NotFound.Sub("book_not_found"));
  return fw::Ok();
}

// No other live recommendation (id `except`, 0 for none) of the book with this type.
fw::Status RequireSlotFree(const fw::Ctx& ctx, std::int64_t book_id, std::int64_t type,
                           std::int64_t except) {
  const auto& cols = dao::BookRecommendations.Columns();
  auto query = dao::BookRecommendations.Ctx(ctx).Where(cols.BookId, book_id).Where(cols.Type, type);
  if (except != 0) query = query.WhereNot(cols.Id, except);
  auto taken = query.Exists();
  if (!taken) return fw::Fail(ecode::Fail.Sub("book_recommendation_query_failed"));
  if (*taken) return fw::Fail(ecode::Params.Sub("book_recommendation_exists"));
  return fw::Ok();
}

model::do_::BookRecommendations RowOf(std::int64_t book_id, std::int64_t type,
                                      const std::string& cover_url, std::int64_t sort_order,
                                      std::int64_t status) {
  model::do_::BookRecommendations row;
  row.BookId = book_id;
  row.Type = type;
  row.CoverUrl = cover_url;
  row.SortOrder = sort_order;
  row.Status = status;
  return row;
}

}  // namespace

fw::Result<model::BookRecommendationsAppListOut> sBookRecommendations::AppList(
    const fw::Ctx& ctx, const model::BookRecommendationsListIn& in) const {
  // Shown ones only, every type: the request's type and status do not narrow the list.
  auto shown =
      dao::BookRecommendations.Ctx(ctx).Where(dao::BookRecommendations.Columns().Status, 1);
  auto page = listing::Page(ByPosition(shown), in.Page, in.Size, limits_.max_page_rows)
                  .CountAndPage<model::RecommendAppItem>();
  if (!page) return fw::Fail(ecode::Fail.Sub("book_recommendation_query_failed"));
  return model::BookRecommendationsAppListOut{.Total = page->total, .List = std::move(page->list)};
}

fw::Result<Out> sBookRecommendations::Create(const fw::Ctx& ctx,
                                             const model::BookRecommendationsCreateIn& in) const {
  FW_TRY(dao::BookRecommendations.Ctx(ctx).Fits(
      RowOf(in.BookId, in.Type, in.CoverUrl, in.SortOrder, in.Status)));
  // One unit of work, so that a conflict with a concurrent create runs the look-up again.
  auto done = dao::BookRecommendations.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(RequireLiveBook(tx, in.BookId));
    FW_TRY(RequireSlotFree(tx, in.BookId, in.Type, 0));
    auto id = dao::BookRecommendations.Ctx(tx).Insert(
        RowOf(in.BookId, in.Type, in.CoverUrl, in.SortOrder, in.Status));
    if (!id) {
      // A concurrent create of the same book and type passed the look-up; the unique key over
      // live (book, type) pairs refused this row.
      if (fw::db::IsDuplicateKey(id.error())) {
        return fw::Fail(ecode::Params.Sub("book_recommendation_exists"));
      }
      return fw::Fail(ecode::Fail.Sub("book_recommendation_create_failed"));
    }
    return fw::Ok();
  });
  if (!done) {
    return fw::Fail(
        ecode::CodedOr(done.error(), ecode::Fail.Sub("book_recommendation_create_failed")));
  }
  return Out{.Success = true};
}

fw::Result<Out> sBookRecommendations::Delete(const fw::Ctx& ctx,
                                             const model::BookRecommendationsDeleteIn& in) const {
  FW_TRY(RequireRecommendation(ctx, in.Id));
  // Soft deletion clears the row's live key, so the book and type are free again.
  auto deleted = dao::BookRecommendations.Ctx(ctx).WherePri(in.Id).Delete();
  if (!deleted) return fw::Fail(ecode::Fail.Sub("book_recommendation_delete_failed"));
  return Out{.Success = true};
}

fw::Result<model::BookRecommendationsListOut> sBookRecommendations::List(
    const fw::Ctx& ctx, const model::BookRecommendationsListIn& in) const {
  const auto& cols = dao::BookRecommendations.Columns();
  auto query = dao::BookRecommendations.Ctx(ctx);
  if (in.Type != 0) query = query.Where(cols.Type, in.Type);
  if (in.Status != 0) query = query.Where(cols.Status, in.Status);
  if (in.BookId != 0) query = query.Where(cols.BookId, in.BookId);
  auto page = listing::Page(ByPosition(query), in.Page, in.Size, limits_.max_page_rows)
                  .WithAll()
                  .CountAndPage<model::BookRecommendation>();
  if (!page) return fw::Fail(ecode::Fail.Sub("book_recommendation_query_failed"));
  return model::BookRecommendationsListOut{.Total = page->total, .List = std::move(page->list)};
}

fw::Result<Out> sBookRecommendations::SetStatus(
    const fw::Ctx& ctx, const model::BookRecommendationsSetStatusIn& in) const {
  FW_TRY(RequireRecommendation(ctx, in.Id));
  model::do_::BookRecommendations row;
  row.Status = in.Status;
  auto updated = dao::BookRecommendations.Ctx(ctx).WherePri(in.Id).Update(row);
  if (!updated) return fw::Fail(ecode::Fail.Sub("book_recommendation_update_failed"));
  return Out{.Success = true};
}

fw::Result<Out> sBookRecommendations::SortOrder(
    const fw::Ctx& ctx, const model::BookRecommendationsSortOrderIn& in) const {
  FW_TRY(RequireRecommendation(ctx, in.Id));
  model::do_::BookRecommendations row;
  row.SortOrder = in.SortOrder;
  auto updated = dao::BookRecommendations.Ctx(ctx).WherePri(in.Id).Update(row);
  if (!updated) return fw::Fail(ecode::Fail.Sub("book_recommendation_update_failed"));
  return Out{.Success = true};
}

fw::Result<Out> sBookRecommendations::Update(const fw::Ctx& ctx,
                                             const model::BookRecommendationsUpdateIn& in) const {
  FW_TRY(dao::BookRecommendations.Ctx(ctx).Fits(
      RowOf(in.BookId, in.Type, in.CoverUrl, in.SortOrder, in.Status)));
  FW_TRY(RequireRecommendation(ctx, in.Id));
  auto done = dao::BookRecommendations.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(RequireLiveBook(tx, in.BookId));
    FW_TRY(RequireSlotFree(tx, in.BookId, in.Type, in.Id));
    auto updated = dao::BookRecommendations.Ctx(tx).WherePri(in.Id).Update(
        RowOf(in.BookId, in.Type, in.CoverUrl, in.SortOrder, in.Status));
    if (!updated) {
      // A concurrent create or update took the book and type after the look-up.
      if (fw::db::IsDuplicateKey(updated.error())) {
        return fw::Fail(ecode::Params.Sub("book_recommendation_exists"));
      }
      return fw::Fail(ecode::Fail.Sub("book_recommendation_update_failed"));
    }
    return fw::Ok();
  });
  if (!done) {
    return fw::Fail(
        ecode::CodedOr(done.error(), ecode::Fail.Sub("book_recommendation_update_failed")));
  }
  return Out{.Success = true};
}

fw::Result<std::string> sBookRecommendations::UploadCover(const fw::Ctx& /*ctx*/,
                                                          const fw::UploadFile* file) const {
  auto type = upload::CheckImage(file, upload::Checks::kRecommendationCover);
  if (!type) return fw::Fail(type.error());
  return upload::StoreImage(clients_, *file, "recommend", *type,
                            upload::Checks::kRecommendationCover);
}

}  // namespace logic

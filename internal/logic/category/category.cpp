#include "internal/logic/category/category.h"

#include "framework/db/db.h"
#include "internal/dao/books.h"
#include "internal/dao/categories.h"
#include "internal/model/do/categories.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

// The live row with this id must exist; `lock` reads it for update (inside a unit of work).
fw::Status RequireCategory(const fw::Ctx& ctx, std::int64_t id, bool lock = false) {
  auto query = dao::Categories.Ctx(ctx).WherePri(id);
  auto exists = (lock ? query.LockUpdate() : query).Exists();
  if (!exists) return fw::Fail(ecode::Fail.Sub("category_query_failed"));
  if (!*exists) return fw::Fail(ecode::NotFound.Sub("category_not_found"));
  return fw::Ok();
}

}  // namespace

fw::Result<model::CategoryCRUDOut> sCategory::Create(const fw::Ctx& ctx,
                                                     const model::CategoryAddIn& in) const {
  const auto& cols = dao::Categories.Columns();
  FW_TRY(dao::Categories.Ctx(ctx).Fits(
      model::do_::Categories{.Name = in.Name, .Channel = in.Channel}));
  // One unit of work, so that a conflict with a concurrent create (on a cluster: the other
  // node's commit) runs the check again and answers that the name is taken.
  auto done = dao::Categories.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    auto taken = dao::Categories.Ctx(tx).Where(cols.Name, in.Name).Exists();
    if (!taken) return fw::Fail(ecode::Fail.Sub("category_query_failed"));
    if (*taken) return fw::Fail(ecode::Params.Sub("category_exists"));

    model::do_::Categories data;
    data.Name = in.Name;
    data.Channel = in.Channel;
    auto id = dao::Categories.Ctx(tx).Insert(data);
    if (!id) {
      // A concurrent create of the same name passed the check above; the unique key on live
      // names refused the second row.
      if (fw::db::IsDuplicateKey(id.error())) return fw::Fail(ecode::Params.Sub("category_exists"));
      return fw::Fail(ecode::Fail.Sub("category_create_failed"));
    }
    // A book may name the new id already; book lists show its category.
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done)
    return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("category_create_failed")));
  return model::CategoryCRUDOut{.Success = true};
}

fw::Result<model::CategoryCRUDOut> sCategory::Update(const fw::Ctx& ctx,
                                                     const model::CategoryEditIn& in) const {
  const auto& cols = dao::Categories.Columns();
  FW_TRY(dao::Categories.Ctx(ctx).Fits(
      model::do_::Categories{.Name = in.Name, .Channel = in.Channel}));
  FW_TRY(RequireCategory(ctx, in.Id));

  auto taken = dao::Categories.Ctx(ctx).Where(cols.Name, in.Name).WhereNot(cols.Id, in.Id).Exists();
  if (!taken) return fw::Fail(ecode::Fail.Sub("category_query_failed"));
  if (*taken) return fw::Fail(ecode::Params.Sub("category_exists"));

  model::do_::Categories data;
  data.Name = in.Name;
  data.Channel = in.Channel;
  auto updated = dao::Categories.Ctx(ctx).WherePri(in.Id).Update(data);
  if (!updated) {
    if (fw::db::IsDuplicateKey(updated.error())) {
      return fw::Fail(ecode::Params.Sub("category_exists"));
    }
    return fw::Fail(ecode::Fail.Sub("category_update_failed"));
  }
  catalogue::Changed(catalogue_, ctx, {catalogue::Part::kBooks});
  return model::CategoryCRUDOut{.Success = true};
}

fw::Result<model::CategoryCRUDOut> sCategory::Delete(const fw::Ctx& ctx,
                                                     const model::CategoryDelIn& in) const {
  auto done = dao::Categories.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    // The existence check locks the row, so the count below and the deletion see one state.
    FW_TRY(RequireCategory(tx, in.Id, /*lock=*/true));

    auto books = dao::Books.Ctx(tx).Where(dao::Books.Columns().CategoryId, in.Id).Count();
    if (!books) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
    if (*books > 0) return fw::Fail(ecode::Fail.Sub("category_in_use"));

    auto deleted = dao::Categories.Ctx(tx).WherePri(in.Id).Delete();
    if (!deleted) return fw::Fail(ecode::Fail.Sub("category_delete_failed"));
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::CategoryCRUDOut{.Success = true};
}

fw::Result<model::CategoryListOut> sCategory::List(const fw::Ctx& ctx,
                                                   const model::CategoryListIn& in) const {
  auto query = dao::Categories.Ctx(ctx);
  if (in.Channel != 0) query = query.Where(dao::Categories.Columns().Channel, in.Channel);
  // No order is given: rows come in the database's order. Errors pass up unchanged.
  auto page =
      listing::Page(query, in.Page, in.Size, limits_.max_page_rows).CountAndPage<model::Category>();
  if (!page) return fw::Fail(page.error());
  return model::CategoryListOut{.Total = page->total, .List = std::move(page->list)};
}

}  // namespace logic

/*
 * Manages reward tasks: adding, editing, deleting and two listings, one of enabled tasks and one
 * filtered and paged. Edit and Delete go through RequireTask first, so an unknown id is answered
 * as task_not_found. Failed database calls are answered as Fail with a sub key naming the
 * operation, while errors from the field and filter checks return early through FW_TRY.
 */
#include "internal/logic/task/task.h"

#include "framework/db/db.h"
#include "internal/dao/tasks.h"
#include "internal/model/do/tasks.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

// The live task with this id must exist.
fw::Status RequireTask(const fw::Ctx& ctx, std::int64_t id) {
  auto exists = dao::Tasks.Ctx(ctx).WherePri(id).Exists();
  // The outer result tells whether the query ran, the inner bool whether a row was found; the two
  // get different codes.
  if (!exists) return fw::Fail(ecode::Fail.Sub("task_query_failed"));
  if (!*exists) return fw::Fail(ecode::NotFound.Sub("task_not_found"));
  return fw::Ok();
}

}  // namespace

fw::Result<model::TaskCRUDOut> sTask::Add(const fw::Ctx& ctx, const model::TaskAddIn& in) const {
  model::do_::Tasks data;
  data.TaskType = in.TaskType;
  data.Title = in.Title;
  data.Description = in.Description;
  data.RewardPoints = in.RewardPoints;
  data.Status = in.Status;
  FW_TRY(dao::Tasks.Ctx(ctx).Fits(data));
  auto id = dao::Tasks.Ctx(ctx).Insert(data);
  // The new id serves only to detect failure; the caller learns success, not the id.
  if (!id) return fw::Fail(ecode::Fail.Sub("task_add_failed"));
  return model::TaskCRUDOut{.Success = true};
}

fw::Result<model::TaskSimpleListOut> sTask::AppList(const fw::Ctx& ctx,
                                                    const model::TaskAppListIn&) const {
  // Every enabled task, newest first, not paged.
  auto list = dao::Tasks.Ctx(ctx)
                  .Where(dao::Tasks.Columns().Status, 1)
                  .OrderBy(dao::Tasks.Columns().Id, fw::db::kDesc)
                  .AllAs<model::TaskSimpleItem>();
  if (!list) return fw::Fail(ecode::Fail.Sub("task_query_failed"));
  return model::TaskSimpleListOut{.List = std::move(*list)};
}

fw::Result<model::TaskCRUDOut> sTask::Delete(const fw::Ctx& ctx, const model::TaskDelIn& in) const {
  // The delete below is checked for errors only, so without this step an id that matches nothing
  // would be answered as success.
  FW_TRY(RequireTask(ctx, in.Id));
  // The task's payout rows stay.
  auto deleted = dao::Tasks.Ctx(ctx).WherePri(in.Id).Delete();
  if (!deleted) return fw::Fail(ecode::Fail.Sub("task_delete_failed"));
  return model::TaskCRUDOut{.Success = true};
}

fw::Result<model::TaskCRUDOut> sTask::Edit(const fw::Ctx& ctx, const model::TaskEditIn& in) const {
  // All five fields are copied from the request, so an edit replaces the task's values as a set
  // rather than patching single ones.
  model::do_::Tasks data;
  data.TaskType = in.TaskType;
  data.Title = in.Title;
  data.Description = in.Description;
  data.RewardPoints = in.RewardPoints;
  data.Status = in.Status;
  // Runs before the lookup, so for a request with both an unfit field and an unknown id the field
  // error is the one answered.
  FW_TRY(dao::Tasks.Ctx(ctx).Fits(data));
  FW_TRY(RequireTask(ctx, in.Id));
  auto updated = dao::Tasks.Ctx(ctx).WherePri(in.Id).Update(data);
  if (!updated) return fw::Fail(ecode::Fail.Sub("task_edit_failed"));
  return model::TaskCRUDOut{.Success = true};
}

fw::Result<model::TaskListOut> sTask::List(const fw::Ctx& ctx, const model::TaskListIn& in) const {
  FW_TRY(listing::CheckFilterText(in.Title));
  const auto& cols = dao::Tasks.Columns();
  auto query = dao::Tasks.Ctx(ctx);
  if (!in.Title.empty()) query = query.WhereContains(cols.Title, in.Title);
  // Status 0 means no filter: 0 lists tasks of every status, 1 only those that AppList also shows.
  if (in.Status != 0) query = query.Where(cols.Status, in.Status);
  // Filters are applied before counting and paging, so Total refers to the filtered tasks.
  // Ordering by id keeps the row order fixed from one page to the next.
  auto page =
      listing::Page(query.OrderBy(cols.Id, fw::db::kDesc), in.Page, in.Size, limits_.max_page_rows)
          .CountAndPage<model::Task>();
  if (!page) return fw::Fail(ecode::Fail.Sub("task_query_failed"));
  return model::TaskListOut{.Total = page->total, .List = std::move(page->list)};
}

}  // namespace logic

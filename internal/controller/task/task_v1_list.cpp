/*
 * Fetches one page of tasks, filtered by title and status, and moves the found list into the
 * response beside the total.
 */
#include "internal/controller/task/task.h"

namespace controller::task {

namespace v1 = api::task::v1;

fw::Result<v1::ListRes> ControllerV1::List(const fw::Ctx& ctx, const v1::ListReq& req) const {
  auto out = services_.Task().List(
      ctx, {.Page = req.page, .Size = req.size, .Title = req.title, .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::ListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::task

/*
 * Lists tasks for the app; the request is not read, and the service gets an empty input.
 */
#include "internal/controller/task/task.h"

namespace controller::task {

namespace v1 = api::task::v1;

fw::Result<v1::AppListRes> ControllerV1::AppList(const fw::Ctx& ctx, const v1::AppListReq&) const {
  auto out = services_.Task().AppList(ctx, {});
  if (!out) return fw::Fail(out.error());
  return v1::AppListRes{.list = std::move(out->List)};
}

}  // namespace controller::task

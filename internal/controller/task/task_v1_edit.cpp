/*
 * Updates a task by sending its id together with the same five fields that Add sends.
 */
#include "internal/controller/task/task.h"

namespace controller::task {

namespace v1 = api::task::v1;

fw::Result<v1::EditRes> ControllerV1::Edit(const fw::Ctx& ctx, const v1::EditReq& req) const {
  // Id picks the task, and the fields after it describe the edit; their order must match the
  // input's declaration.
  auto out = services_.Task().Edit(ctx, {.Id = req.id,
                                         .TaskType = req.taskType,
                                         .Title = req.title,
                                         .Description = req.description,
                                         .RewardPoints = req.rewardPoints,
                                         .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::EditRes{.success = out->Success};
}

}  // namespace controller::task

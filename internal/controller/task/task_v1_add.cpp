/*
 * Creates a task from the request's type, title, description, reward points and status, and
 * answers with the service's success flag.
 */
#include "internal/controller/task/task.h"

namespace controller::task {

namespace v1 = api::task::v1;

fw::Result<v1::AddRes> ControllerV1::Add(const fw::Ctx& ctx, const v1::AddReq& req) const {
  // The values pass through as given; this layer fills in no defaults.
  auto out = services_.Task().Add(ctx, {.TaskType = req.taskType,
                                        .Title = req.title,
                                        .Description = req.description,
                                        .RewardPoints = req.rewardPoints,
                                        .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::AddRes{.success = out->Success};
}

}  // namespace controller::task

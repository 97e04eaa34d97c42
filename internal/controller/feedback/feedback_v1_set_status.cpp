/*
 * Forwards a feedback id and its new status to the feedback service, with no check of the status
 * value at this level.
 */
#include "internal/controller/feedback/feedback.h"

namespace controller::feedback {

namespace v1 = api::feedback::v1;

fw::Result<v1::SetStatusRes> ControllerV1::SetStatus(const fw::Ctx& ctx,
                                                     const v1::SetStatusReq& req) const {
  auto out = services_.Feedback().SetStatus(ctx, {.Id = req.id, .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::SetStatusRes{.success = out->Success};
}

}  // namespace controller::feedback

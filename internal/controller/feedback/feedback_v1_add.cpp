#include "internal/controller/caller.h"
#include "internal/controller/feedback/feedback.h"

namespace controller::feedback {

namespace v1 = api::feedback::v1;

fw::Result<v1::AddRes> ControllerV1::Add(const fw::Ctx& ctx, const v1::AddReq& req) const {
  // The sender is always the caller: the request names no user.
  auto out = services_.Feedback().Create(ctx, {.UserId = ReaderId(ctx), .Content = req.content});
  if (!out) return fw::Fail(out.error());
  return v1::AddRes{.success = out->Success};
}

}  // namespace controller::feedback

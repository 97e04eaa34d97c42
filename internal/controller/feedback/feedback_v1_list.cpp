/*
 * Returns one page of feedback entries, filtered by the user and status the request names.
 */
#include "internal/controller/feedback/feedback.h"

namespace controller::feedback {

namespace v1 = api::feedback::v1;

fw::Result<v1::ListRes> ControllerV1::List(const fw::Ctx& ctx, const v1::ListReq& req) const {
  // UserId is a filter taken from the request here, not the caller's own id as in Add.
  auto out = services_.Feedback().List(
      ctx, {.Page = req.page, .Size = req.size, .UserId = req.userId, .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::ListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::feedback

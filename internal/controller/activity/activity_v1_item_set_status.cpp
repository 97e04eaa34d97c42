/*
 * Changes only the status of a reward item, without the other fields an edit sends; the success
 * flag is the service's.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::ItemSetStatusRes> ControllerV1::ItemSetStatus(
    const fw::Ctx& ctx, const v1::ItemSetStatusReq& req) const {
  auto out = services_.SignInRewardDetails().SetStatus(ctx, {.Id = req.id, .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::ItemSetStatusRes{.success = out->Success};
}

}  // namespace controller::activity

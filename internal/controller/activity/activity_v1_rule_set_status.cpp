/*
 * Changes only a rule's status, leaving name, cycle and dates out of the call; the success flag is
 * the service's.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::RuleSetStatusRes> ControllerV1::RuleSetStatus(
    const fw::Ctx& ctx, const v1::RuleSetStatusReq& req) const {
  auto out = services_.SignInRewardRules().SetStatus(ctx, {.Id = req.id, .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::RuleSetStatusRes{.success = out->Success};
}

}  // namespace controller::activity

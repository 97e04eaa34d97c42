/*
 * Deletes a sign-in rule by id. Its reward items are not mentioned here, so any handling of them
 * is up to the service.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::RuleDelRes> ControllerV1::RuleDel(const fw::Ctx& ctx,
                                                 const v1::RuleDelReq& req) const {
  auto out = services_.SignInRewardRules().Delete(ctx, {.Id = req.id});
  if (!out) return fw::Fail(out.error());
  return v1::RuleDelRes{.success = out->Success};
}

}  // namespace controller::activity

/*
 * Records a sign-in for the calling reader. The user id comes from the context and the date from
 * the server's clock, so a client can choose neither; it names only the rule and the reward.
 */
#include <chrono>

#include "internal/controller/activity/activity.h"
#include "internal/controller/caller.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::SignInRes> ControllerV1::SignIn(const fw::Ctx& ctx, const v1::SignInReq& req) const {
  auto out = services_.UserSignInLogs().Sign(ctx, {.UserId = ReaderId(ctx),
                                                   .RuleId = req.ruleId,
                                                   .RewardDetailId = req.rewardDetailId,
                                                   .SignInDate = std::chrono::system_clock::now()});
  if (!out) return fw::Fail(out.error());
  return v1::SignInRes{.success = out->Success};
}

}  // namespace controller::activity

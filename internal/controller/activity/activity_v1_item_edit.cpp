/*
 * Updates a reward item, passing its id and all five of its fields to the service, so the request
 * must carry the unchanged values too.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::ItemEditRes> ControllerV1::ItemEdit(const fw::Ctx& ctx,
                                                   const v1::ItemEditReq& req) const {
  auto done = services_.SignInRewardDetails().Update(ctx, {.Id = req.id,
                                                           .RuleId = req.ruleId,
                                                           .DayNumber = req.dayNumber,
                                                           .RewardType = req.rewardType,
                                                           .Quantity = req.quantity,
                                                           .Status = req.status});
  if (!done) return fw::Fail(done.error());
  // Success is a constant here: a failed update has already left through the branch above, and its
  // result holds nothing the reply needs.
  return v1::ItemEditRes{.success = true};
}

}  // namespace controller::activity

/*
 * Adds a reward item to a sign-in rule through the reward detail service and answers with the id
 * that the service returns.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::ItemAddRes> ControllerV1::ItemAdd(const fw::Ctx& ctx,
                                                 const v1::ItemAddReq& req) const {
  // The zero Id only fills the input's field, as the row has no id yet; the reply takes its id
  // from the result.
  auto id = services_.SignInRewardDetails().Create(ctx, {.Id = 0,
                                                         .RuleId = req.ruleId,
                                                         .DayNumber = req.dayNumber,
                                                         .RewardType = req.rewardType,
                                                         .Quantity = req.quantity,
                                                         .Status = req.status});
  if (!id) return fw::Fail(id.error());
  return v1::ItemAddRes{.id = *id, .success = true};
}

}  // namespace controller::activity

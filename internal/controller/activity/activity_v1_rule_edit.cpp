/*
 * Updates a sign-in rule, sending its id with the same five fields that creation uses.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::RuleEditRes> ControllerV1::RuleEdit(const fw::Ctx& ctx,
                                                   const v1::RuleEditReq& req) const {
  // Designated initializers must follow the declaration order of the input's fields, so a new
  // field has to be placed where the input type declares it.
  auto out = services_.SignInRewardRules().Update(ctx, {.Id = req.id,
                                                        .RuleName = req.ruleName,
                                                        .CycleDays = req.cycleDays,
                                                        .StartDate = req.startDate,
                                                        .EndDate = req.endDate,
                                                        .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::RuleEditRes{.success = out->Success};
}

}  // namespace controller::activity

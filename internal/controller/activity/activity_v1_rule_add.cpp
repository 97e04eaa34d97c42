/*
 * Creates a sign-in reward rule from the request's name, cycle length, dates and status. Unlike
 * adding an item, the reply carries no id, only the service's success flag, so a client has to
 * list the rules to find it.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::RuleAddRes> ControllerV1::RuleAdd(const fw::Ctx& ctx,
                                                 const v1::RuleAddReq& req) const {
  auto out = services_.SignInRewardRules().Create(ctx, {.RuleName = req.ruleName,
                                                        .CycleDays = req.cycleDays,
                                                        .StartDate = req.startDate,
                                                        .EndDate = req.endDate,
                                                        .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::RuleAddRes{.success = out->Success};
}

}  // namespace controller::activity

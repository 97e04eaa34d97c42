/*
 * Lists sign-in rules one page at a time, filtered by status and name; the total is returned
 * beside the list so that a client can page.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::RuleListRes> ControllerV1::RuleList(const fw::Ctx& ctx,
                                                   const v1::RuleListReq& req) const {
  auto out = services_.SignInRewardRules().List(
      ctx, {.Page = req.page, .Size = req.size, .Status = req.status, .RuleName = req.ruleName});
  if (!out) return fw::Fail(out.error());
  return v1::RuleListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::activity

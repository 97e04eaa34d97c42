/*
 * Lists the reward items of one rule, without paging.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::ItemListRes> ControllerV1::ItemList(const fw::Ctx& ctx,
                                                   const v1::ItemListReq& req) const {
  auto out = services_.SignInRewardDetails().List(ctx, {.RuleId = req.ruleId});
  if (!out) return fw::Fail(out.error());
  // `out` is local and not used again, so its list can be moved out.
  return v1::ItemListRes{.list = std::move(out->List)};
}

}  // namespace controller::activity

/*
 * Fetches one reward item; the service's result, value or error, is returned directly without
 * reshaping.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::ItemGetRes> ControllerV1::ItemGet(const fw::Ctx& ctx,
                                                 const v1::ItemGetReq& req) const {
  return services_.SignInRewardDetails().Get(ctx, {.Id = req.id});
}

}  // namespace controller::activity

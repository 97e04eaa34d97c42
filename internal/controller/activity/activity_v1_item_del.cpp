/*
 * Deletes one reward item by id; the reply repeats the service's own success flag, so it can be
 * false without an error.
 */
#include "internal/controller/activity/activity.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::ItemDelRes> ControllerV1::ItemDel(const fw::Ctx& ctx,
                                                 const v1::ItemDelReq& req) const {
  auto out = services_.SignInRewardDetails().Delete(ctx, {.Id = req.id});
  if (!out) return fw::Fail(out.error());
  return v1::ItemDelRes{.success = out->Success};
}

}  // namespace controller::activity

/*
 * Lists sign-in data for the calling reader. The request parameter is unnamed because nothing in
 * it is read: the user id from the context is the only input.
 */
#include "internal/controller/activity/activity.h"
#include "internal/controller/caller.h"

namespace controller::activity {

namespace v1 = api::activity::v1;

fw::Result<v1::SignInListRes> ControllerV1::SignInList(const fw::Ctx& ctx,
                                                       const v1::SignInListReq&) const {
  auto out = services_.SignInRewardRules().SignInList(ctx, {.UserId = ReaderId(ctx)});
  if (!out) return fw::Fail(out.error());
  return v1::SignInListRes{.list = std::move(out->List)};
}

}  // namespace controller::activity

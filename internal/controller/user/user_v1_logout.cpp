/*
 * Passes the context's Jti to the service's logout, so the input is tied to that value and not to
 * a user id.
 */
#include "internal/controller/user/user.h"

namespace controller::user {

fw::Result<api::user::v1::LogoutRes> ControllerV1::Logout(const fw::Ctx& ctx,
                                                          const api::user::v1::LogoutReq&) const {
  auto out = services_.User().Logout(ctx, {.Jti = ctx.Jti()});
  if (!out) return fw::Fail(out.error());
  return api::user::v1::LogoutRes{.success = out->Success};
}

}  // namespace controller::user

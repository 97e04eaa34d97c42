/*
 * Deletes the caller's own account; the password is forwarded for the service to deal with and is
 * not compared here.
 */
#include "internal/controller/caller.h"
#include "internal/controller/user/user.h"

namespace controller::user {

fw::Result<api::user::v1::DeleteRes> ControllerV1::Delete(
    const fw::Ctx& ctx, const api::user::v1::DeleteReq& req) const {
  auto out = services_.User().Delete(ctx, {.UserId = ReaderId(ctx), .Password = req.password});
  if (!out) return fw::Fail(out.error());
  return api::user::v1::DeleteRes{.success = out->Success};
}

}  // namespace controller::user

/*
 * Resets a password by email rather than by token: both password entries and the sign value go
 * unchecked to the User service, which decides.
 */
#include "internal/controller/auth/auth.h"

namespace controller::auth {

fw::Result<api::auth::v1::UserEditPassRes> ControllerV1::UserEditPass(
    const fw::Ctx& ctx, const api::auth::v1::UserEditPassReq& req) const {
  auto out = services_.User().EditPass(
      ctx,
      {.Email = req.email, .Password = req.password, .Password2 = req.password2, .Sign = req.sign});
  if (!out) return fw::Fail(out.error());
  return api::auth::v1::UserEditPassRes{.success = out->Success};
}

}  // namespace controller::auth

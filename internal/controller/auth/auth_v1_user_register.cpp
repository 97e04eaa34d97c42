/*
 * Registers a reader by email; both password entries are forwarded as they came, so comparing them
 * is left to the User service's Register.
 */
#include "internal/controller/auth/auth.h"

namespace controller::auth {

fw::Result<api::auth::v1::UserRegisterRes> ControllerV1::UserRegister(
    const fw::Ctx& ctx, const api::auth::v1::UserRegisterReq& req) const {
  auto out = services_.User().Register(
      ctx, {.Email = req.email, .Password = req.password, .Password2 = req.password2});
  if (!out) return fw::Fail(out.error());
  return api::auth::v1::UserRegisterRes{.success = out->Success};
}

}  // namespace controller::auth

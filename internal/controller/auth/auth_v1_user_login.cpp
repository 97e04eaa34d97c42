/*
 * Hands a reader's email, password and code to the user service's Login and returns its token, or
 * its error untouched.
 */
#include "internal/controller/auth/auth.h"

namespace controller::auth {

fw::Result<api::auth::v1::UserLoginRes> ControllerV1::UserLogin(
    const fw::Ctx& ctx, const api::auth::v1::UserLoginReq& req) const {
  auto out =
      services_.User().Login(ctx, {.Email = req.email, .Password = req.password, .Code = req.code});
  if (!out) return fw::Fail(out.error());
  return api::auth::v1::UserLoginRes{.token = std::move(out->Token)};
}

}  // namespace controller::auth

/*
 * Passes an administrator's name, password and code to the admin service and answers with the
 * token it returns, or with the service's error unchanged.
 */
#include "internal/controller/auth/auth.h"

namespace controller::auth {

fw::Result<api::auth::v1::AdminLoginRes> ControllerV1::AdminLogin(
    const fw::Ctx& ctx, const api::auth::v1::AdminLoginReq& req) const {
  auto out = services_.Admin().Login(
      ctx, {.Username = req.username, .Password = req.password, .Code = req.code});
  if (!out) return fw::Fail(out.error());
  return api::auth::v1::AdminLoginRes{.token = std::move(out->Token)};
}

}  // namespace controller::auth

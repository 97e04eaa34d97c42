/*
 * Asks the User service to handle a code request for the given email; the response carries a
 * success flag, not the code.
 */
#include "internal/controller/auth/auth.h"

namespace controller::auth {

fw::Result<api::auth::v1::UserCodeRes> ControllerV1::UserCode(
    const fw::Ctx& ctx, const api::auth::v1::UserCodeReq& req) const {
  auto out = services_.User().Code(ctx, {.Email = req.email});
  if (!out) return fw::Fail(out.error());
  return api::auth::v1::UserCodeRes{.success = out->Success};
}

}  // namespace controller::auth

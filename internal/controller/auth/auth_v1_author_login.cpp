/*
 * Signs an author in through the user service with email, password and code, and moves the
 * resulting token into the answer; errors pass through unchanged.
 */
#include "internal/controller/auth/auth.h"

namespace controller::auth {

fw::Result<api::auth::v1::AuthorLoginRes> ControllerV1::AuthorLogin(
    const fw::Ctx& ctx, const api::auth::v1::AuthorLoginReq& req) const {
  auto out = services_.User().AuthorLogin(
      ctx, {.Email = req.email, .Password = req.password, .Code = req.code});
  if (!out) return fw::Fail(out.error());
  return api::auth::v1::AuthorLoginRes{.token = std::move(out->Token)};
}

}  // namespace controller::auth

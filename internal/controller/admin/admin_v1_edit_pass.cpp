/*
 * Changes an administrator's password through the Admin service, taking the account id from the
 * token via AdminId, so a caller without the admin role is passed on as 0.
 */
#include "internal/controller/admin/admin.h"
#include "internal/controller/caller.h"

namespace controller::admin {

fw::Result<api::admin::v1::EditPassRes> ControllerV1::EditPass(
    const fw::Ctx& ctx, const api::admin::v1::EditPassReq& req) const {
  auto out = services_.Admin().EditPass(
      ctx, {.AdminId = AdminId(ctx), .OldPass = req.oldPass, .NewPass = req.newPass});
  if (!out) return fw::Fail(out.error());
  return api::admin::v1::EditPassRes{.Success = out->Success};
}

}  // namespace controller::admin

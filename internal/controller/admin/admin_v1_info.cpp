/*
 * Returns the calling administrator's own id, name and role; the request carries nothing used
 * here, since AdminId(ctx) alone picks the account and gives 0 for other roles.
 */
#include "internal/controller/admin/admin.h"
#include "internal/controller/caller.h"

namespace controller::admin {

fw::Result<api::admin::v1::InfoRes> ControllerV1::Info(const fw::Ctx& ctx,
                                                       const api::admin::v1::InfoReq&) const {
  auto out = services_.Admin().Info(ctx, {.AdminId = AdminId(ctx)});
  if (!out) return fw::Fail(out.error());
  return api::admin::v1::InfoRes{
      .id = out->Id, .username = std::move(out->Username), .role = std::move(out->Role)};
}

}  // namespace controller::admin

/*
 * Saves one setting under its key.
 */
#include "internal/controller/system/system.h"

namespace controller::system {

fw::Result<api::system::v1::SystemSaveRes> ControllerV1::SystemSave(
    const fw::Ctx& ctx, const api::system::v1::SystemSaveReq& req) const {
  auto saved = services_.System().Save(ctx, {.Key = req.Key, .Value = req.Value});
  if (!saved) return fw::Fail(saved.error());
  // No field is filled in: the absence of an error is what tells the client that the save
  // succeeded.
  return api::system::v1::SystemSaveRes{};
}

}  // namespace controller::system

/*
 * Deletes a category by id and reports the service's flag; an error from the service is returned
 * instead of a response.
 */
#include "internal/controller/category/category.h"

namespace controller::category {

fw::Result<api::category::v1::DelRes> ControllerV1::Del(
    const fw::Ctx& ctx, const api::category::v1::DelReq& req) const {
  auto out = services_.Category().Delete(ctx, {.Id = req.id});
  if (!out) return fw::Fail(out.error());
  return api::category::v1::DelRes{.success = out->Success};
}

}  // namespace controller::category

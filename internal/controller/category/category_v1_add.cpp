/*
 * Creates a category from a name and channel; neither is checked here, so a rejection comes from
 * the Category service as an error.
 */
#include "internal/controller/category/category.h"

namespace controller::category {

fw::Result<api::category::v1::AddRes> ControllerV1::Add(
    const fw::Ctx& ctx, const api::category::v1::AddReq& req) const {
  auto out = services_.Category().Create(ctx, {.Name = req.name, .Channel = req.channel});
  if (!out) return fw::Fail(out.error());
  return api::category::v1::AddRes{.success = out->Success};
}

}  // namespace controller::category

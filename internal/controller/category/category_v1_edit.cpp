/*
 * Updates a category's name and channel together; both request values are forwarded on each call,
 * whether or not they differ from the stored ones.
 */
#include "internal/controller/category/category.h"

namespace controller::category {

fw::Result<api::category::v1::EditRes> ControllerV1::Edit(
    const fw::Ctx& ctx, const api::category::v1::EditReq& req) const {
  auto out =
      services_.Category().Update(ctx, {.Id = req.id, .Name = req.name, .Channel = req.channel});
  if (!out) return fw::Fail(out.error());
  return api::category::v1::EditRes{.success = out->Success};
}

}  // namespace controller::category

/*
 * Lists categories with paging and filters by name and channel; the total comes from the service
 * and is not counted from the returned list.
 */
#include "internal/controller/category/category.h"

namespace controller::category {

fw::Result<api::category::v1::ListRes> ControllerV1::List(
    const fw::Ctx& ctx, const api::category::v1::ListReq& req) const {
  auto out = services_.Category().List(
      ctx, {.Page = req.page, .Size = req.size, .Name = req.name, .Channel = req.channel});
  if (!out) return fw::Fail(out.error());
  return api::category::v1::ListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::category

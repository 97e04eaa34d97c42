/*
 * Returns one page of a reader's purchases, with the user id taken from the request and the total
 * from the service.
 */
#include "internal/controller/reader/reader.h"

namespace controller::reader {

fw::Result<v1::PurchasesRes> ControllerV1::Purchases(const fw::Ctx& ctx,
                                                     const v1::PurchasesReq& req) const {
  auto out =
      services_.Reader().Purchases(ctx, {.UserId = req.userId, .Page = req.page, .Size = req.size});
  if (!out) return fw::Fail(out.error());
  return v1::PurchasesRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::reader

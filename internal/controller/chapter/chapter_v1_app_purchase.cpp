/*
 * Buys a chapter for the reader: the request supplies the chapter id, the context supplies the
 * buyer, and an error from the service is passed on.
 */
#include "internal/controller/caller.h"
#include "internal/controller/chapter/chapter.h"

namespace controller::chapter {

fw::Result<v1::AppPurchaseRes> ControllerV1::AppPurchase(const fw::Ctx& ctx,
                                                         const v1::AppPurchaseReq& req) const {
  auto out = services_.Chapter().AppPurchase(ctx, {.Id = req.id, .UserId = ReaderId(ctx)});
  if (!out) return fw::Fail(out.error());
  return v1::AppPurchaseRes{.success = out->Success};
}

}  // namespace controller::chapter

/*
 * Returns one book as seen by the calling reader; the service produces the response type itself,
 * so nothing is mapped here.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

fw::Result<v1::AppDetailRes> ControllerV1::AppDetail(const fw::Ctx& ctx,
                                                     const v1::AppDetailReq& req) const {
  return services_.Book().AppDetail(ctx, {.Id = req.id, .UserId = ReaderId(ctx)});
}

}  // namespace controller::book

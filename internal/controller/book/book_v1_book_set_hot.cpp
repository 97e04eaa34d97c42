/*
 * Sets a book's hot flag to the value sent rather than toggling it; role and id go along for the
 * service's decision on the book.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

fw::Result<v1::BookSetHotRes> ControllerV1::BookSetHot(const fw::Ctx& ctx,
                                                       const v1::BookSetHotReq& req) const {
  auto out =
      services_.Book().SetHot(ctx, {.Requester = CallerOf(ctx), .Id = req.id, .IsHot = req.isHot});
  if (!out) return fw::Fail(out.error());
  return v1::BookSetHotRes{.success = out->Success};
}

}  // namespace controller::book

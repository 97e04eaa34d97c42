/*
 * Sets or clears a book's featured flag to the requested value; CallerOf lets the service decide
 * whether this caller may touch the book.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

fw::Result<v1::BookSetFeaturedRes> ControllerV1::BookSetFeatured(
    const fw::Ctx& ctx, const v1::BookSetFeaturedReq& req) const {
  auto out = services_.Book().SetFeatured(
      ctx, {.Requester = CallerOf(ctx), .Id = req.id, .IsFeatured = req.isFeatured});
  if (!out) return fw::Fail(out.error());
  return v1::BookSetFeaturedRes{.success = out->Success};
}

}  // namespace controller::book

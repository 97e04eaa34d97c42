/*
 * Sets a book's recommended flag, which Add can also set at creation; the caller's role and id
 * accompany the change for the service to judge.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

fw::Result<v1::BookSetRecommendedRes> ControllerV1::BookSetRecommended(
    const fw::Ctx& ctx, const v1::BookSetRecommendedReq& req) const {
  auto out = services_.Book().SetRecommended(
      ctx, {.Requester = CallerOf(ctx), .Id = req.id, .IsRecommended = req.isRecommended});
  if (!out) return fw::Fail(out.error());
  return v1::BookSetRecommendedRes{.success = out->Success};
}

}  // namespace controller::book

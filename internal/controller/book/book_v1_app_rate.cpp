/*
 * Stores the calling reader's rating of a book; the rating is forwarded without a range check
 * here, and the rater is taken from the token.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

fw::Result<v1::AppRateRes> ControllerV1::AppRate(const fw::Ctx& ctx,
                                                 const v1::AppRateReq& req) const {
  auto out = services_.Book().AppRate(
      ctx, {.BookId = req.bookId, .UserId = ReaderId(ctx), .Rating = req.rating});
  if (!out) return fw::Fail(out.error());
  return v1::AppRateRes{.success = out->Success};
}

}  // namespace controller::book

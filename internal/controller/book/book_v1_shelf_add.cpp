/*
 * Puts one book on the calling reader's shelf; the shelf owner is taken from the token, so the
 * request supplies just the book.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

fw::Result<v1::ShelfAddRes> ControllerV1::ShelfAdd(const fw::Ctx& ctx,
                                                   const v1::ShelfAddReq& req) const {
  auto out = services_.Bookshelve().Add(ctx, {.UserId = ReaderId(ctx), .BookId = req.bookId});
  if (!out) return fw::Fail(out.error());
  return v1::ShelfAddRes{.success = out->Success};
}

}  // namespace controller::book

/*
 * Takes a batch of books off the calling reader's shelf in one service call, where ShelfAdd
 * handles a single book; duplicates are not filtered here.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

fw::Result<v1::ShelfRemoveRes> ControllerV1::ShelfRemove(const fw::Ctx& ctx,
                                                         const v1::ShelfRemoveReq& req) const {
  auto out = services_.Bookshelve().Delete(ctx, {.UserId = ReaderId(ctx), .BookIds = req.bookIds});
  if (!out) return fw::Fail(out.error());
  return v1::ShelfRemoveRes{.success = out->Success};
}

}  // namespace controller::book

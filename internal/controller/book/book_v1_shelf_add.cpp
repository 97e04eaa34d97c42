#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"
#include "utility/ecode/ecode.h"

namespace controller::book {

fw::Result<v1::ShelfAddRes> ControllerV1::ShelfAdd(const fw::Ctx& ctx,
                                                   const v1::ShelfAddReq& req) const {
  const std::int64_t reader = ReaderId(ctx);
  if (reader == 0) return fw::Fail(ecode::Logout);
  auto out = services_.Bookshelve().Add(ctx, {.UserId = reader, .BookId = req.bookId});
  if (!out) return fw::Fail(out.error());
  return v1::ShelfAddRes{.success = out->Success};
}

}  // namespace controller::book

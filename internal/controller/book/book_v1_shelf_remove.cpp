#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"
#include "utility/ecode/ecode.h"

namespace controller::book {

fw::Result<v1::ShelfRemoveRes> ControllerV1::ShelfRemove(const fw::Ctx& ctx,
                                                         const v1::ShelfRemoveReq& req) const {
  const std::int64_t reader = ReaderId(ctx);
  if (reader == 0) return fw::Fail(ecode::Logout);
  auto out = services_.Bookshelve().Delete(ctx, {.UserId = reader, .BookIds = req.bookIds});
  if (!out) return fw::Fail(out.error());
  return v1::ShelfRemoveRes{.success = out->Success};
}

}  // namespace controller::book

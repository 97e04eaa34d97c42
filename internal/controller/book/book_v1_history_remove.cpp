#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

// No check of its own: the service refuses a caller without a reader id.
fw::Result<v1::HistoryRemoveRes> ControllerV1::HistoryRemove(
    const fw::Ctx& ctx, const v1::HistoryRemoveReq& req) const {
  auto out =
      services_.UserReadHistory().Remove(ctx, {.UserId = ReaderId(ctx), .BookIds = req.bookIds});
  if (!out) return fw::Fail(out.error());
  return v1::HistoryRemoveRes{.success = out->Success};
}

}  // namespace controller::book

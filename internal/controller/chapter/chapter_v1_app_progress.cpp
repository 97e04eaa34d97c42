#include "internal/controller/caller.h"
#include "internal/controller/chapter/chapter.h"

namespace controller::chapter {

// Every report, also one of a single chapter, goes through the batch operation.
fw::Result<v1::AppProgressRes> ControllerV1::AppProgress(const fw::Ctx& ctx,
                                                         const v1::AppProgressReq& req) const {
  auto out = services_.Chapter().AppBatchProgress(
      ctx, {.BookId = req.bookId, .Chapters = req.chapters, .UserId = ReaderId(ctx)});
  if (!out) return fw::Fail(out.error());
  return v1::AppProgressRes{.success = out->Success};
}

}  // namespace controller::chapter

/*
 * Returns one chapter's content to the app. The reader id goes with the chapter id, so the service
 * can answer for that reader.
 */
#include "internal/controller/caller.h"
#include "internal/controller/chapter/chapter.h"

namespace controller::chapter {

fw::Result<v1::AppDetailRes> ControllerV1::AppDetail(const fw::Ctx& ctx,
                                                     const v1::AppDetailReq& req) const {
  auto out = services_.Chapter().AppDetail(ctx, {.Id = req.id, .UserId = ReaderId(ctx)});
  if (!out) return fw::Fail(out.error());
  // Text fields are moved because out is discarded afterwards. UpdatedAt is optional, and value_or
  // supplies a fallback so that a chapter without one still gives a complete response.
  return v1::AppDetailRes{.id = out->Id,
                          .bookId = out->BookId,
                          .title = std::move(out->Title),
                          .content = std::move(out->Content),
                          .wordCount = out->WordCount,
                          .sort = out->Sort,
                          .isLocked = out->IsLocked,
                          .requiredScore = out->RequiredScore,
                          .updatedAt = out->UpdatedAt.value_or("")};
}

}  // namespace controller::chapter

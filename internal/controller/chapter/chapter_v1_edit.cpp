/*
 * Forwards a chapter edit to the chapter service together with the caller, and reduces the result
 * to a success flag or the service's error.
 */
#include "internal/controller/caller.h"
#include "internal/controller/chapter/chapter.h"

namespace controller::chapter {

fw::Result<v1::EditRes> ControllerV1::Edit(const fw::Ctx& ctx, const v1::EditReq& req) const {
  // Designated initializers must follow the declaration order of the input's fields, so a new
  // field goes in at its declared position.
  auto out = services_.Chapter().Update(ctx, {.Requester = CallerOf(ctx),
                                              .Id = req.id,
                                              .BookId = req.bookId,
                                              .Title = req.title,
                                              .Content = req.content,
                                              .WordCount = req.wordCount,
                                              .Sort = req.sort,
                                              .IsLocked = req.isLocked,
                                              .RequiredScore = req.requiredScore});
  if (!out) return fw::Fail(out.error());
  return v1::EditRes{.success = out->Success};
}

}  // namespace controller::chapter

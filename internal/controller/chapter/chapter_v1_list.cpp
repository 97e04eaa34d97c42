/*
 * Fetches one page of chapters, filtered by book, title and lock state, on behalf of the caller.
 */
#include "internal/controller/caller.h"
#include "internal/controller/chapter/chapter.h"

namespace controller::chapter {

fw::Result<v1::ListRes> ControllerV1::List(const fw::Ctx& ctx, const v1::ListReq& req) const {
  auto out = services_.Chapter().List(ctx, {.Requester = CallerOf(ctx),
                                            .Page = req.page,
                                            .Size = req.size,
                                            .BookId = req.bookId,
                                            .Title = req.title,
                                            .IsLocked = req.isLocked});
  if (!out) return fw::Fail(out.error());
  // The result is local and not used again, so its list is moved into the response rather than
  // copied.
  return v1::ListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::chapter

/*
 * Lists a book's chapters page by page for the app, in the direction chosen by isDesc. ReaderId
 * supplies the reader: an administrator with id 7 is sent as 0, so reader 7's data is not used.
 */
#include "internal/controller/caller.h"
#include "internal/controller/chapter/chapter.h"

namespace controller::chapter {

fw::Result<v1::AppListRes> ControllerV1::AppList(const fw::Ctx& ctx,
                                                 const v1::AppListReq& req) const {
  auto out = services_.Chapter().AppList(ctx, {.BookId = req.bookId,
                                               .IsDesc = req.isDesc,
                                               .Page = req.page,
                                               .Size = req.size,
                                               .UserId = ReaderId(ctx)});
  if (!out) return fw::Fail(out.error());
  return v1::AppListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::chapter

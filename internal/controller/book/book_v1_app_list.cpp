/*
 * Lists books for the app, forwarding paging, filters and sort order to the Book service together
 * with the reader's id.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

fw::Result<v1::AppListRes> ControllerV1::AppList(const fw::Ctx& ctx,
                                                 const v1::AppListReq& req) const {
  // UserId comes from the token, not the request: a reader with id 7 is passed as 7, while an
  // administrator with id 7 is passed as 0 and so is not mistaken for that reader. Designated
  // initializers must follow the input struct's field order.
  auto out = services_.Book().AppList(ctx, {.Page = req.page,
                                            .Size = req.size,
                                            .IsRecommended = req.isRecommended,
                                            .IsLatest = req.isLatest,
                                            .CategoryId = req.categoryId,
                                            .Title = req.title,
                                            .UserId = ReaderId(ctx),
                                            .AuthorId = req.authorId,
                                            .IsFeatured = req.isFeatured,
                                            .IsHot = req.isHot,
                                            .Language = req.language,
                                            .Sort = req.sort});
  if (!out) return fw::Fail(out.error());
  return v1::AppListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::book

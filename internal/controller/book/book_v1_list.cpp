/*
 * Lists books for management, with a status filter that the app listing does not pass. No caller
 * identity goes to the service, so the result depends on the request's filters and paging, not on
 * which author or administrator asks.
 */
#include "internal/controller/book/book.h"

namespace controller::book {

fw::Result<v1::ListRes> ControllerV1::List(const fw::Ctx& ctx, const v1::ListReq& req) const {
  auto out = services_.Book().List(ctx, {.Page = req.page,
                                         .Size = req.size,
                                         .Title = req.title,
                                         .CategoryId = req.categoryId,
                                         .AuthorId = req.authorId,
                                         .Status = req.status,
                                         .IsRecommended = req.isRecommended,
                                         .Sort = req.sort});
  if (!out) return fw::Fail(out.error());
  return v1::ListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::book

/*
 * Lists the calling reader's own books; the request's type value is forwarded for the service to
 * interpret, and paging and sort go with it. The reader id comes from the token, with 0 for
 * non-readers.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

fw::Result<v1::MyListRes> ControllerV1::MyList(const fw::Ctx& ctx, const v1::MyListReq& req) const {
  auto out = services_.Book().MyList(ctx, {.Type = req.type,
                                           .Page = req.page,
                                           .Size = req.size,
                                           .UserId = ReaderId(ctx),
                                           .Sort = req.sort});
  if (!out) return fw::Fail(out.error());
  return v1::MyListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::book

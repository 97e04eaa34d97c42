/*
 * Lists authors page by page, passing the pen name and status filters through; the response pairs
 * the service's total with the moved list.
 */
#include "internal/controller/author/author.h"

namespace controller::author {

fw::Result<v1::ListRes> ControllerV1::List(const fw::Ctx& ctx, const v1::ListReq& req) const {
  auto out = services_.Author().List(
      ctx, {.Page = req.page, .Size = req.size, .PenName = req.penName, .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::ListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::author

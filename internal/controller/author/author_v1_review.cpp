/*
 * Records a review decision by passing the author id and the new status to the Author service,
 * which judges the status value.
 */
#include "internal/controller/author/author.h"

namespace controller::author {

fw::Result<v1::ReviewRes> ControllerV1::Review(const fw::Ctx& ctx, const v1::ReviewReq& req) const {
  auto out = services_.Author().Review(ctx, {.AuthorId = req.authorId, .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::ReviewRes{.success = out->Success};
}

}  // namespace controller::author

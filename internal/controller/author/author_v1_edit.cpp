/*
 * Updates an author's pen name, bio and status by record id; the input has no user id, so
 * ownership is not changed here.
 */
#include "internal/controller/author/author.h"

namespace controller::author {

fw::Result<v1::EditRes> ControllerV1::Edit(const fw::Ctx& ctx, const v1::EditReq& req) const {
  auto out = services_.Author().Update(
      ctx, {.Id = req.id, .PenName = req.penName, .Bio = req.bio, .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::EditRes{.success = out->Success};
}

}  // namespace controller::author

/*
 * Maps the request for a new author field by field onto the author service's Create and reports
 * its success flag; when the call fails, the service's error is returned as it is.
 */
#include "internal/controller/author/author.h"

namespace controller::author {

fw::Result<v1::AddRes> ControllerV1::Add(const fw::Ctx& ctx, const v1::AddReq& req) const {
  auto out = services_.Author().Create(ctx, {.UserId = req.userId,
                                             .PenName = req.penName,
                                             .Bio = req.bio,
                                             .Status = req.status,
                                             .Email = req.email});
  if (!out) return fw::Fail(out.error());
  return v1::AddRes{.success = out->Success};
}

}  // namespace controller::author

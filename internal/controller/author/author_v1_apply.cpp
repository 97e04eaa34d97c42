/*
 * Submits the calling reader's application to become an author; the service's message is returned
 * with the flag, so both reach the client.
 */
#include "internal/controller/author/author.h"
#include "internal/controller/caller.h"

namespace controller::author {

fw::Result<v1::ApplyRes> ControllerV1::Apply(const fw::Ctx& ctx, const v1::ApplyReq& req) const {
  auto out = services_.Author().Apply(
      ctx, {.UserId = ReaderId(ctx), .PenName = req.penName, .Bio = req.bio});
  if (!out) return fw::Fail(out.error());
  return v1::ApplyRes{.success = out->Success, .msg = std::move(out->Msg)};
}

}  // namespace controller::author

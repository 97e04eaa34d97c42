/*
 * Ends the calling reader's follow of an author. Unfollow takes positional arguments, not a
 * named-field input: reader id first, then author id.
 */
#include "internal/controller/author/author.h"
#include "internal/controller/caller.h"

namespace controller::author {

fw::Result<v1::UnfollowRes> ControllerV1::Unfollow(const fw::Ctx& ctx,
                                                   const v1::UnfollowReq& req) const {
  auto out = services_.UserFollowAuthor().Unfollow(ctx, ReaderId(ctx), req.authorId);
  if (!out) return fw::Fail(out.error());
  return v1::UnfollowRes{.success = out->Success};
}

}  // namespace controller::author

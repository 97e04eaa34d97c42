/*
 * Makes the calling reader follow an author; the follower comes from the token, so a request
 * cannot name another reader as follower.
 */
#include "internal/controller/author/author.h"
#include "internal/controller/caller.h"

namespace controller::author {

fw::Result<v1::FollowRes> ControllerV1::Follow(const fw::Ctx& ctx, const v1::FollowReq& req) const {
  auto out =
      services_.UserFollowAuthor().Create(ctx, {.UserId = ReaderId(ctx), .AuthorId = req.authorId});
  if (!out) return fw::Fail(out.error());
  return v1::FollowRes{.success = out->Success};
}

}  // namespace controller::author

#include "internal/controller/author/author.h"
#include "internal/controller/caller.h"
#include "utility/ecode/ecode.h"

namespace controller::author {

fw::Result<v1::UnfollowRes> ControllerV1::Unfollow(const fw::Ctx& ctx,
                                                   const v1::UnfollowReq& req) const {
  const std::int64_t reader = ReaderId(ctx);
  if (reader == 0) return fw::Fail(ecode::Logout);
  auto out = services_.UserFollowAuthor().Unfollow(ctx, reader, req.authorId);
  if (!out) return fw::Fail(out.error());
  return v1::UnfollowRes{.success = out->Success};
}

}  // namespace controller::author

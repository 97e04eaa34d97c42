#include "internal/controller/author/author.h"
#include "internal/controller/caller.h"
#include "utility/ecode/ecode.h"

namespace controller::author {

fw::Result<v1::FollowRes> ControllerV1::Follow(const fw::Ctx& ctx, const v1::FollowReq& req) const {
  const std::int64_t reader = ReaderId(ctx);
  if (reader == 0) return fw::Fail(ecode::Logout);
  auto out = services_.UserFollowAuthor().Create(ctx, {.UserId = reader, .AuthorId = req.authorId});
  if (!out) return fw::Fail(out.error());
  return v1::FollowRes{.success = out->Success};
}

}  // namespace controller::author

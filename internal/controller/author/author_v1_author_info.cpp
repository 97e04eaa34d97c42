/*
 * Looks up the author record of the calling reader. The request is ignored: ReaderId(ctx) is the
 * sole key, and it is 0 for an administrator's token.
 */
#include "internal/controller/author/author.h"
#include "internal/controller/caller.h"

namespace controller::author {

fw::Result<v1::AuthorInfoRes> ControllerV1::AuthorInfo(const fw::Ctx& ctx,
                                                       const v1::AuthorInfoReq& /*req*/) const {
  auto out = services_.Author().AuthorInfo(ctx, {.UserId = ReaderId(ctx)});
  if (!out) return fw::Fail(out.error());
  return v1::AuthorInfoRes{
      .id = out->Id, .penName = std::move(out->PenName), .role = std::move(out->Role)};
}

}  // namespace controller::author

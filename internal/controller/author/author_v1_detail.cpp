/*
 * Fetches one author for the calling reader; the service already yields the response type, so
 * errors and results pass straight through.
 */
#include "internal/controller/author/author.h"
#include "internal/controller/caller.h"

namespace controller::author {

fw::Result<v1::DetailRes> ControllerV1::Detail(const fw::Ctx& ctx, const v1::DetailReq& req) const {
  return services_.Author().Detail(ctx, {.AuthorId = req.authorId, .UserId = ReaderId(ctx)});
}

}  // namespace controller::author

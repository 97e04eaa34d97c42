/*
 * Deletes an author by the id in the request, without passing the caller's identity to the
 * service.
 */
#include "internal/controller/author/author.h"

namespace controller::author {

fw::Result<v1::DelRes> ControllerV1::Del(const fw::Ctx& ctx, const v1::DelReq& req) const {
  auto out = services_.Author().Delete(ctx, {.Id = req.id});
  if (!out) return fw::Fail(out.error());
  return v1::DelRes{.success = out->Success};
}

}  // namespace controller::author

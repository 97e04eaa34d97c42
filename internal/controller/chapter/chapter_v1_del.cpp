/*
 * Deletes a chapter by id, passing the caller's identity along so that the service can tell who is
 * asking.
 */
#include "internal/controller/caller.h"
#include "internal/controller/chapter/chapter.h"

namespace controller::chapter {

fw::Result<v1::DelRes> ControllerV1::Del(const fw::Ctx& ctx, const v1::DelReq& req) const {
  auto out = services_.Chapter().Delete(ctx, {.Requester = CallerOf(ctx), .Id = req.id});
  if (!out) return fw::Fail(out.error());
  return v1::DelRes{.success = out->Success};
}

}  // namespace controller::chapter

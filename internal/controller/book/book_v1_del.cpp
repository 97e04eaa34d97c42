/*
 * Deletes a book by id, sending the caller's role and id so that the service can judge access to
 * that book.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

fw::Result<v1::DelRes> ControllerV1::Del(const fw::Ctx& ctx, const v1::DelReq& req) const {
  auto out = services_.Book().Delete(ctx, {.Requester = CallerOf(ctx), .Id = req.id});
  if (!out) return fw::Fail(out.error());
  return v1::DelRes{.success = out->Success};
}

}  // namespace controller::book

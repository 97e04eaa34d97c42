/*
 * Returns one page of a reader's points entries; the user id comes from the request, not from the
 * caller's token.
 */
#include "internal/controller/reader/reader.h"

namespace controller::reader {

fw::Result<v1::PointsRes> ControllerV1::Points(const fw::Ctx& ctx, const v1::PointsReq& req) const {
  auto out = services_.Reader().Points(
      ctx,
      {.UserId = req.userId, .Page = req.page, .Size = req.size, .ChangeType = req.changeType});
  if (!out) return fw::Fail(out.error());
  return v1::PointsRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::reader

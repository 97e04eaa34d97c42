/*
 * Deletes one recommendation by its id; the input carries no caller identity, unlike that of the
 * chapter controller's Del.
 */
#include "internal/controller/recommend/recommend.h"

namespace controller::recommend {

namespace v1 = api::recommend::v1;

fw::Result<v1::DelRes> ControllerV1::Del(const fw::Ctx& ctx, const v1::DelReq& req) const {
  auto out = services_.BookRecommendations().Delete(ctx, {.Id = req.id});
  if (!out) return fw::Fail(out.error());
  return v1::DelRes{.success = out->Success};
}

}  // namespace controller::recommend

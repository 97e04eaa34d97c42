/*
 * Hands an uploaded cover to the service and returns the resulting URL.
 */
#include "internal/controller/recommend/recommend.h"

namespace controller::recommend {

fw::Result<api::recommend::v1::UploadCoverRes> ControllerV1::UploadCover(
    const fw::Ctx& ctx, const api::recommend::v1::UploadCoverReq& req) const {
  // A missing file becomes nullptr; otherwise the pointer refers to the request's own file, and
  // ownership stays there.
  auto url = services_.BookRecommendations().UploadCover(ctx, req.file ? &*req.file : nullptr);
  if (!url) return fw::Fail(url.error());
  return api::recommend::v1::UploadCoverRes{.url = std::move(*url)};
}

}  // namespace controller::recommend

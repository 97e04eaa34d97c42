#pragma once

#include "api/recommend/recommend.h"
#include "internal/service/registry.h"

namespace controller::recommend {

class ControllerV1 final : public api::recommend::IRecommendV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::recommend::v1::UploadCoverRes> UploadCover(
      const fw::Ctx& ctx, const api::recommend::v1::UploadCoverReq& req) const override;

 private:
  const service::Registry& services_;
};

}  // namespace controller::recommend

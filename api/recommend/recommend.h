#pragma once

#include "api/recommend/v1/upload_cover.h"
#include "framework/core/context.h"

namespace api::recommend {

class IRecommendV1 {
 public:
  virtual ~IRecommendV1() = default;
  virtual fw::Result<v1::UploadCoverRes> UploadCover(const fw::Ctx& ctx,
                                                     const v1::UploadCoverReq& req) const = 0;
};

}  // namespace api::recommend

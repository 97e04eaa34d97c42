#pragma once

#include "framework/core/context.h"
#include "internal/model/io/ads.h"

namespace service {

// Ad events reported by the reader's device: the ad's lifecycle, the ad task's payout for an ad
// watched to the end, and the announcement on the message queue. No route leads here; it is
// reached in process only.
class IAds {
 public:
  virtual ~IAds() = default;
  virtual fw::Result<model::AdsUploadOut> Upload(const fw::Ctx& ctx,
                                                 const model::AdsUploadIn& in) const = 0;
};

}  // namespace service

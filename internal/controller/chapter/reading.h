/*
 * Declares a chapter controller whose sole state is a reference to the service registry, so an
 * instance carries nothing from one request to the next.
 */
#pragma once

#include "api/chapter/reading.h"
#include "internal/service/registry.h"

namespace controller::chapter {

namespace v1 = api::chapter::v1;

// The reader's chapter routes that write: purchase and progress.
class ReadingControllerV1 final : public api::chapter::IChapterReadingV1 {
 public:
  explicit ReadingControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<v1::AppProgressRes> AppProgress(const fw::Ctx& ctx,
                                             const v1::AppProgressReq& req) const override;
  fw::Result<v1::AppPurchaseRes> AppPurchase(const fw::Ctx& ctx,
                                             const v1::AppPurchaseReq& req) const override;

 private:
  // Borrowed, not owned: the registry must outlive every controller built on it.
  const service::Registry& services_;
};

}  // namespace controller::chapter

#pragma once

#include "internal/service/chapter_reading.h"

namespace logic {

// Purchase of locked chapters with points (purchase.cpp) and reading progress (progress.cpp).
class sChapterReading final : public service::IChapterReading {
 public:
  fw::Result<model::ChapterAppProgressOut> AppBatchProgress(
      const fw::Ctx& ctx, const model::ChapterAppBatchProgressIn& in) const override;
  fw::Result<model::ChapterAppProgressOut> AppProgress(
      const fw::Ctx& ctx, const model::ChapterAppProgressIn& in) const override;
  fw::Result<model::ChapterAppPurchaseOut> AppPurchase(
      const fw::Ctx& ctx, const model::ChapterAppPurchaseIn& in) const override;
};

}  // namespace logic

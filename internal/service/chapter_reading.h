#pragma once

#include "framework/core/context.h"
#include "internal/model/io/chapter_reading.h"

namespace service {

// The reader's chapter operations that write: buying a locked chapter with points and
// reporting reading progress. Operations of the chapter service, kept in an interface of their
// own.
class IChapterReading {
 public:
  virtual ~IChapterReading() = default;
  virtual fw::Result<model::ChapterAppProgressOut> AppBatchProgress(
      const fw::Ctx& ctx, const model::ChapterAppBatchProgressIn& in) const = 0;
  virtual fw::Result<model::ChapterAppProgressOut> AppProgress(
      const fw::Ctx& ctx, const model::ChapterAppProgressIn& in) const = 0;
  virtual fw::Result<model::ChapterAppPurchaseOut> AppPurchase(
      const fw::Ctx& ctx, const model::ChapterAppPurchaseIn& in) const = 0;
};

}  // namespace service

#pragma once

#include "framework/core/context.h"
#include "internal/model/io/chapter.h"
#include "internal/model/io/chapter_reading.h"

namespace service {

// Chapters of the books: back-office upkeep and the reader's list and text. The purchase of a
// locked chapter and the reading-progress reports belong to this service too.
class IChapter {
 public:
  virtual ~IChapter() = default;
  virtual fw::Result<model::ChapterAppDetailOut> AppDetail(
      const fw::Ctx& ctx, const model::ChapterAppDetailIn& in) const = 0;
  virtual fw::Result<model::ChapterAppListOut> AppList(const fw::Ctx& ctx,
                                                       const model::ChapterAppListIn& in) const = 0;
  virtual fw::Result<model::ChapterCRUDOut> Create(const fw::Ctx& ctx,
                                                   const model::ChapterAddIn& in) const = 0;
  virtual fw::Result<model::ChapterCRUDOut> Delete(const fw::Ctx& ctx,
                                                   const model::ChapterDelIn& in) const = 0;
  virtual fw::Result<model::ChapterListOut> List(const fw::Ctx& ctx,
                                                 const model::ChapterListIn& in) const = 0;
  virtual fw::Result<model::ChapterCRUDOut> Update(const fw::Ctx& ctx,
                                                   const model::ChapterEditIn& in) const = 0;
  // Buying a locked chapter with points (purchase.cpp) and reading progress (progress.cpp).
  virtual fw::Result<model::ChapterAppProgressOut> AppBatchProgress(
      const fw::Ctx& ctx, const model::ChapterAppBatchProgressIn& in) const = 0;
  virtual fw::Result<model::ChapterAppProgressOut> AppProgress(
      const fw::Ctx& ctx, const model::ChapterAppProgressIn& in) const = 0;
  virtual fw::Result<model::ChapterAppPurchaseOut> AppPurchase(
      const fw::Ctx& ctx, const model::ChapterAppPurchaseIn& in) const = 0;
};

}  // namespace service

#pragma once

#include "internal/logic/catalogue/catalogue.h"
#include "internal/logic/listing/listing.h"
#include "internal/service/chapter.h"

namespace logic {

// The back-office operations live in chapter.cpp, the reader's list and text in
// chapter_app.cpp, the purchase in purchase.cpp and reading progress in progress.cpp.
class sChapter final : public service::IChapter {
 public:
  // Pages of lists hold at most the rows `limits` allow. Totals and first pages come from
  // `catalogue` (it must outlive the service), and every write moves its generations.
  sChapter(listing::Limits limits, const catalogue::Catalogue& catalogue)
      : limits_(limits), catalogue_(catalogue) {}

  fw::Result<model::ChapterAppDetailOut> AppDetail(
      const fw::Ctx& ctx, const model::ChapterAppDetailIn& in) const override;
  fw::Result<model::ChapterAppListOut> AppList(const fw::Ctx& ctx,
                                               const model::ChapterAppListIn& in) const override;
  fw::Result<model::ChapterCRUDOut> Create(const fw::Ctx& ctx,
                                           const model::ChapterAddIn& in) const override;
  fw::Result<model::ChapterCRUDOut> Delete(const fw::Ctx& ctx,
                                           const model::ChapterDelIn& in) const override;
  fw::Result<model::ChapterListOut> List(const fw::Ctx& ctx,
                                         const model::ChapterListIn& in) const override;
  fw::Result<model::ChapterCRUDOut> Update(const fw::Ctx& ctx,
                                           const model::ChapterEditIn& in) const override;
  fw::Result<model::ChapterAppProgressOut> AppBatchProgress(
      const fw::Ctx& ctx, const model::ChapterAppBatchProgressIn& in) const override;
  fw::Result<model::ChapterAppProgressOut> AppProgress(
      const fw::Ctx& ctx, const model::ChapterAppProgressIn& in) const override;
  fw::Result<model::ChapterAppPurchaseOut> AppPurchase(
      const fw::Ctx& ctx, const model::ChapterAppPurchaseIn& in) const override;

 private:
  listing::Limits limits_;
  const catalogue::Catalogue& catalogue_;
};

}  // namespace logic

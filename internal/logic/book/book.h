#pragma once

#include "internal/service/book.h"

namespace logic {

class sBook final : public service::IBook {
 public:
  fw::Result<model::BookCRUDOut> Create(const fw::Ctx& ctx,
                                        const model::BookAddIn& in) const override;
  fw::Result<model::BookCRUDOut> Delete(const fw::Ctx& ctx,
                                        const model::BookDelIn& in) const override;
  fw::Result<model::BookListOut> List(const fw::Ctx& ctx,
                                      const model::BookListIn& in) const override;
  fw::Result<model::BookCRUDOut> SetFeatured(const fw::Ctx& ctx,
                                             const model::BookSetFeaturedIn& in) const override;
  fw::Result<model::BookCRUDOut> SetHot(const fw::Ctx& ctx,
                                        const model::BookSetHotIn& in) const override;
  fw::Result<model::BookCRUDOut> SetRecommended(
      const fw::Ctx& ctx, const model::BookSetRecommendedIn& in) const override;
  fw::Result<model::BookCRUDOut> Update(const fw::Ctx& ctx,
                                        const model::BookEditIn& in) const override;
};

}  // namespace logic

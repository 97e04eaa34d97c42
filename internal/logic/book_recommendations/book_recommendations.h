#pragma once

#include "internal/logic/listing/listing.h"
#include "internal/service/book_recommendations.h"
#include "utility/oss/oss.h"

namespace logic {

// One live recommendation per book and type: the unique key over (book_id_live, type) holds it
// under concurrent creates and updates; the look-up before each write gives the usual answer.
class sBookRecommendations final : public service::IBookRecommendations {
 public:
  // Pages of the lists hold at most the rows `limits` allow.
  explicit sBookRecommendations(const oss::Clients& clients, listing::Limits limits = {})
      : clients_(clients), limits_(limits) {}
  fw::Result<model::BookRecommendationsAppListOut> AppList(
      const fw::Ctx& ctx, const model::BookRecommendationsListIn& in) const override;
  fw::Result<model::BookRecommendationsCRUDOut> Create(
      const fw::Ctx& ctx, const model::BookRecommendationsCreateIn& in) const override;
  fw::Result<model::BookRecommendationsCRUDOut> Delete(
      const fw::Ctx& ctx, const model::BookRecommendationsDeleteIn& in) const override;
  fw::Result<model::BookRecommendationsListOut> List(
      const fw::Ctx& ctx, const model::BookRecommendationsListIn& in) const override;
  fw::Result<model::BookRecommendationsCRUDOut> SetStatus(
      const fw::Ctx& ctx, const model::BookRecommendationsSetStatusIn& in) const override;
  fw::Result<model::BookRecommendationsCRUDOut> SortOrder(
      const fw::Ctx& ctx, const model::BookRecommendationsSortOrderIn& in) const override;
  fw::Result<model::BookRecommendationsCRUDOut> Update(
      const fw::Ctx& ctx, const model::BookRecommendationsUpdateIn& in) const override;
  fw::Result<std::string> UploadCover(const fw::Ctx& ctx,
                                      const fw::UploadFile* file) const override;

 private:
  const oss::Clients& clients_;
  listing::Limits limits_;
};

}  // namespace logic

#pragma once

#include <string>

#include "framework/core/context.h"
#include "framework/core/request.h"
#include "internal/model/io/book_recommendations.h"

namespace service {

// Recommendation slots of the reader app: back-office upkeep, the reader list and the
// recommendation-cover upload.
class IBookRecommendations {
 public:
  virtual ~IBookRecommendations() = default;
  // Status 1 only, every type, by sort order; the book is not joined.
  virtual fw::Result<model::BookRecommendationsAppListOut> AppList(
      const fw::Ctx& ctx, const model::BookRecommendationsListIn& in) const = 0;
  virtual fw::Result<model::BookRecommendationsCRUDOut> Create(
      const fw::Ctx& ctx, const model::BookRecommendationsCreateIn& in) const = 0;
  virtual fw::Result<model::BookRecommendationsCRUDOut> Delete(
      const fw::Ctx& ctx, const model::BookRecommendationsDeleteIn& in) const = 0;
  virtual fw::Result<model::BookRecommendationsListOut> List(
      const fw::Ctx& ctx, const model::BookRecommendationsListIn& in) const = 0;
  virtual fw::Result<model::BookRecommendationsCRUDOut> SetStatus(
      const fw::Ctx& ctx, const model::BookRecommendationsSetStatusIn& in) const = 0;
  virtual fw::Result<model::BookRecommendationsCRUDOut> SortOrder(
      const fw::Ctx& ctx, const model::BookRecommendationsSortOrderIn& in) const = 0;
  virtual fw::Result<model::BookRecommendationsCRUDOut> Update(
      const fw::Ctx& ctx, const model::BookRecommendationsUpdateIn& in) const = 0;
  // The recommendation-cover upload into the folder "recommend"; answers the object's URL.
  // `file` is null when no file part arrived.
  virtual fw::Result<std::string> UploadCover(const fw::Ctx& ctx,
                                              const fw::UploadFile* file) const = 0;
};

}  // namespace service

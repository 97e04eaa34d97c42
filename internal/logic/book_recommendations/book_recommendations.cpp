#include "internal/logic/book_recommendations/book_recommendations.h"

#include "internal/logic/upload/image_checks.h"

namespace logic {

fw::Result<std::string> sBookRecommendations::UploadCover(const fw::Ctx& /*ctx*/,
                                                          const fw::UploadFile* file) const {
  auto type = upload::CheckImage(file, upload::Checks::kRecommendationCover);
  if (!type) return fw::Fail(type.error());
  return upload::StoreImage(clients_, *file, "recommend", *type,
                            upload::Checks::kRecommendationCover);
}

}  // namespace logic

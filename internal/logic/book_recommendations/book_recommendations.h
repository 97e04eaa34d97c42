#pragma once

#include "internal/service/book_recommendations.h"
#include "utility/oss/oss.h"

namespace logic {

class sBookRecommendations final : public service::IBookRecommendations {
 public:
  explicit sBookRecommendations(const oss::Clients& clients) : clients_(clients) {}
  fw::Result<std::string> UploadCover(const fw::Ctx& ctx,
                                      const fw::UploadFile* file) const override;

 private:
  const oss::Clients& clients_;
};

}  // namespace logic

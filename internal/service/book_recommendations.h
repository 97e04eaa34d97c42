#pragma once

#include <string>

#include "framework/core/context.h"
#include "framework/core/request.h"

namespace service {

// Recommendation slots of the reader app.
class IBookRecommendations {
 public:
  virtual ~IBookRecommendations() = default;
  // The recommendation-cover upload into the folder "recommend"; answers the object's URL.
  // `file` is null when no file part arrived.
  virtual fw::Result<std::string> UploadCover(const fw::Ctx& ctx,
                                              const fw::UploadFile* file) const = 0;
};

}  // namespace service

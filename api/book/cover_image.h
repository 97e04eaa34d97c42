#pragma once

#include "api/book/v1/cover_image.h"
#include "framework/core/context.h"

namespace api::book {

// The cover upload of the book controller.
class ICoverImageV1 {
 public:
  virtual ~ICoverImageV1() = default;
  virtual fw::Result<v1::BookCoverImageRes> BookCoverImage(
      const fw::Ctx& ctx, const v1::BookCoverImageReq& req) const = 0;
};

}  // namespace api::book

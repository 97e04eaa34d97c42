/*
 * Declares a controller for the cover upload route alone, behind its own interface; it borrows the
 * service registry, which must outlive it.
 */
#pragma once

#include "api/book/cover_image.h"
#include "internal/service/registry.h"

namespace controller::book {

class CoverImageV1 final : public api::book::ICoverImageV1 {
 public:
  explicit CoverImageV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::book::v1::BookCoverImageRes> BookCoverImage(
      const fw::Ctx& ctx, const api::book::v1::BookCoverImageReq& req) const override;

 private:
  const service::Registry& services_;
};

}  // namespace controller::book

/*
 * Declares the image upload service, which stores through storage clients it is given.
 */
#pragma once

#include "internal/service/upload.h"
#include "utility/oss/oss.h"

namespace logic {

class sUpload final : public service::IUpload {
 public:
  explicit sUpload(const oss::Clients& clients) : clients_(clients) {}
  fw::Result<model::UploadImageOut> UploadImage(const fw::Ctx& ctx,
                                                const model::UploadImageIn& in) const override;

 private:
  // Held by reference, so the clients must outlive this object.
  const oss::Clients& clients_;
};

}  // namespace logic

#pragma once

#include "framework/core/context.h"
#include "internal/model/io/upload.h"

namespace service {

// Image uploads into object storage (book covers).
class IUpload {
 public:
  virtual ~IUpload() = default;
  virtual fw::Result<model::UploadImageOut> UploadImage(const fw::Ctx& ctx,
                                                        const model::UploadImageIn& in) const = 0;
};

}  // namespace service

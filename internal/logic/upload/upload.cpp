/*
 * Checks an uploaded image under the book cover rules, stores it and answers its URL.
 */
#include "internal/logic/upload/upload.h"

#include "internal/logic/upload/image_checks.h"

namespace logic {

fw::Result<model::UploadImageOut> sUpload::UploadImage(const fw::Ctx& /*ctx*/,
                                                       const model::UploadImageIn& in) const {
  auto type = upload::CheckImage(in.File, upload::Checks::kBookCover);
  if (!type) return fw::Fail(type.error());
  // Dereferencing the file relies on CheckImage having refused a null one.
  auto url = upload::StoreImage(clients_, *in.File, in.Type, *type, upload::Checks::kBookCover);
  if (!url) return fw::Fail(url.error());
  return model::UploadImageOut{.ImageUrl = std::move(*url)};
}

}  // namespace logic

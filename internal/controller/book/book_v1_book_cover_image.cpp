/*
 * Uploads a cover image under the type "book" and returns its URL without attaching it to a book
 * record.
 */
#include "internal/controller/book/book.h"

namespace controller::book {

fw::Result<v1::BookCoverImageRes> ControllerV1::BookCoverImage(
    const fw::Ctx& ctx, const v1::BookCoverImageReq& req) const {
  // The pointer refers into req, so it is valid only while the request lives; a missing file is
  // passed as nullptr.
  auto out = services_.Upload().UploadImage(
      ctx, {.File = req.file ? &*req.file : nullptr, .Type = "book"});
  if (!out) return fw::Fail(out.error());
  return v1::BookCoverImageRes{.imageUrl = std::move(out->ImageUrl)};
}

}  // namespace controller::book

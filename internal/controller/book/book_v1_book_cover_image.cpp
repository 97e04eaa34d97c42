#include "internal/controller/book/book.h"
#include "utility/ecode/ecode.h"

namespace controller::book {

fw::Result<v1::BookCoverImageRes> ControllerV1::BookCoverImage(
    const fw::Ctx& ctx, const v1::BookCoverImageReq& req) const {
  if (!req.file) return fw::Fail(ecode::Fail.Sub("image_file_required"));
  auto out = services_.Upload().UploadImage(ctx, {.File = &*req.file, .Type = "book"});
  if (!out) return fw::Fail(out.error());
  return v1::BookCoverImageRes{.imageUrl = std::move(out->ImageUrl)};
}

}  // namespace controller::book

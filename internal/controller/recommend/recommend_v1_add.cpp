/*
 * Creates a recommendation entry for a book from the request's type, cover URL, sort order and
 * status; the input carries no caller identity.
 */
#include "internal/controller/recommend/recommend.h"

namespace controller::recommend {

namespace v1 = api::recommend::v1;

fw::Result<v1::AddRes> ControllerV1::Add(const fw::Ctx& ctx, const v1::AddReq& req) const {
  // The cover is given as a URL, such as one returned by UploadCover, not as a file.
  auto out = services_.BookRecommendations().Create(ctx, {.BookId = req.bookId,
                                                          .Type = req.type,
                                                          .CoverUrl = req.coverUrl,
                                                          .SortOrder = req.sortOrder,
                                                          .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::AddRes{.success = out->Success};
}

}  // namespace controller::recommend

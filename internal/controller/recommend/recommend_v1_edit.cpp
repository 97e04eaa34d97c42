/*
 * Updates the recommendation with the given id, sending the same five fields as Add.
 */
#include "internal/controller/recommend/recommend.h"

namespace controller::recommend {

namespace v1 = api::recommend::v1;

fw::Result<v1::EditRes> ControllerV1::Edit(const fw::Ctx& ctx, const v1::EditReq& req) const {
  // The request's values are passed as they come, with none filled in or dropped here, so what an
  // absent value means is up to the service.
  auto out = services_.BookRecommendations().Update(ctx, {.Id = req.id,
                                                          .BookId = req.bookId,
                                                          .Type = req.type,
                                                          .CoverUrl = req.coverUrl,
                                                          .SortOrder = req.sortOrder,
                                                          .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::EditRes{.success = out->Success};
}

}  // namespace controller::recommend

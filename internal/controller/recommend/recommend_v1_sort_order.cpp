/*
 * Sends an id with its new sort order; a call covers one entry, so reordering several entries
 * takes several requests.
 */
#include "internal/controller/recommend/recommend.h"

namespace controller::recommend {

namespace v1 = api::recommend::v1;

fw::Result<v1::SortOrderRes> ControllerV1::SortOrder(const fw::Ctx& ctx,
                                                     const v1::SortOrderReq& req) const {
  auto out =
      services_.BookRecommendations().SortOrder(ctx, {.Id = req.id, .SortOrder = req.sortOrder});
  if (!out) return fw::Fail(out.error());
  return v1::SortOrderRes{.success = out->Success};
}

}  // namespace controller::recommend

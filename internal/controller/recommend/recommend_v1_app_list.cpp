/*
 * Serves the app's page of recommendations, filtered by type and status, through the service's own
 * AppList rather than its List.
 */
#include "internal/controller/recommend/recommend.h"

namespace controller::recommend {

namespace v1 = api::recommend::v1;

fw::Result<v1::AppListRes> ControllerV1::AppList(const fw::Ctx& ctx,
                                                 const v1::AppListReq& req) const {
  // Unlike the input of List, this one is given no BookId filter.
  auto out = services_.BookRecommendations().AppList(
      ctx, {.Page = req.page, .Size = req.size, .Type = req.type, .Status = req.status});
  if (!out) return fw::Fail(out.error());
  return v1::AppListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::recommend

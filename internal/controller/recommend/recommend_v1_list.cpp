/*
 * Fetches one page of recommendations, filtered by type, status and book, and returns it with the
 * total reported by the service.
 */
#include "internal/controller/recommend/recommend.h"

namespace controller::recommend {

namespace v1 = api::recommend::v1;

fw::Result<v1::ListRes> ControllerV1::List(const fw::Ctx& ctx, const v1::ListReq& req) const {
  // BookId comes last because designated initializers must follow the declaration order of the
  // input's fields.
  auto out = services_.BookRecommendations().List(ctx, {.Page = req.page,
                                                        .Size = req.size,
                                                        .Type = req.type,
                                                        .Status = req.status,
                                                        .BookId = req.bookId});
  if (!out) return fw::Fail(out.error());
  return v1::ListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::recommend

/*
 * Passes paging, keyword and sort order to the reader service as given and returns one page with
 * the total it reports.
 */
#include "internal/controller/reader/reader.h"

namespace controller::reader {

fw::Result<v1::ListRes> ControllerV1::List(const fw::Ctx& ctx, const v1::ListReq& req) const {
  auto out = services_.Reader().List(
      ctx, {.Page = req.page, .Size = req.size, .Keyword = req.keyword, .Sort = req.sort});
  if (!out) return fw::Fail(out.error());
  return v1::ListRes{.total = out->Total, .list = std::move(out->List)};
}

}  // namespace controller::reader

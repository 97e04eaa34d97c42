// Reader routes of chapters that write: buying a locked chapter, reporting reading progress.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/io/chapter_reading.h"

namespace api::chapter::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

// Neither the price nor the buyer is part of the request, so the handler has to take the price
// from the stored chapter and the reader from the call context.
struct AppPurchaseReq {
  static constexpr RouteMeta kMeta{"/chapter/app/purchase", "post", "APP/Chapter", "App购买章节",
                                   access::kUser};
  std::int64_t id = 0;
  static auto Fields() {
    return std::tuple{Field("id", &AppPurchaseReq::id, "required", "章节ID")};
  }
};
struct AppPurchaseRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &AppPurchaseRes::success, "", "是否成功")};
  }
};

// Reports several chapters of one book in a single call. The bookId stands once beside the list
// and applies to the whole batch; progress in two books takes two requests.
struct AppProgressReq {
  static constexpr RouteMeta kMeta{"/chapter/app/progress", "post", "APP/Chapter",
                                   "App上传阅读进度", access::kUser};
  std::int64_t bookId = 0;
  std::vector<model::ChapterProgressItem> chapters;
  static auto Fields() {
    return std::tuple{Field("bookId", &AppProgressReq::bookId, "required", "书籍ID"),
                      Field("chapters", &AppProgressReq::chapters, "required", "章节阅读进度列表")};
  }
};
struct AppProgressRes {
  // One flag for the whole batch: the response has no room to say which chapter of the list
  // failed.
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &AppProgressRes::success, "", "是否成功")};
  }
};

}  // namespace api::chapter::v1

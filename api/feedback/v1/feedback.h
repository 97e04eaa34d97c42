// Feedback routes: readers send it from the app, administrators read it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/feedback.h"

namespace api::feedback::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

// Sending and listing share `/feedback`: post is open to users, get to administrators. The sender
// is not a field, so it has to come from the call context.
struct AddReq {
  static constexpr RouteMeta kMeta{"/feedback", "post", "APP/Feedback", "新增反馈", access::kUser};
  std::string content;
  static auto Fields() {
    return std::tuple{Field("content", &AddReq::content, "required", "反馈内容")};
  }
};
struct AddRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &AddRes::success, "", "是否成功")}; }
};

struct ListReq {
  static constexpr RouteMeta kMeta{"/feedback", "get", "Backend/Feedback", "获取反馈列表",
                                   access::kAdmin};
  std::int64_t page = 0;
  std::int64_t size = 0;
  std::int64_t userId = 0;
  // The filter values are 1 not handled, 2 in progress, 3 handled. The default 0 is none of these
  // and marks a request without the filter.
  std::int64_t status = 0;
  static auto Fields() {
    return std::tuple{Field("page", &ListReq::page, "", "页码"),
                      Field("size", &ListReq::size, "", "每页数量"),
                      Field("userId", &ListReq::userId, "", "用户ID"),
                      Field("status", &ListReq::status, "", "处理状态：1未处理，2处理中，3已处理")};
  }
};
struct ListRes {
  // The number of matching entries for paging, which can be larger than the number of rows in
  // `list`.
  std::int64_t total = 0;
  std::vector<model::Feedback> list;
  static auto Fields() {
    return std::tuple{Field("total", &ListRes::total, "", "总数"),
                      Field("list", &ListRes::list, "", "反馈列表")};
  }
};

// Two rules are joined by `|` on status: it must be present and be 1, 2 or 3, so 0 and 4 are
// refused. The rule looks at the new value alone, so going from 3 back to 1 passes it.
struct SetStatusReq {
  static constexpr RouteMeta kMeta{"/feedback/set-status", "post", "Backend/Feedback",
                                   "设置反馈处理状态", access::kAdmin};
  std::int64_t id = 0;
  std::int64_t status = 0;
  static auto Fields() {
    return std::tuple{Field("id", &SetStatusReq::id, "required", "反馈ID"),
                      Field("status", &SetStatusReq::status, "required|in:1,2,3",
                            "处理状态：1未处理，2处理中，3已处理")};
  }
};
struct SetStatusRes {
  // Tells whether the change was made; the new status is not sent back, so a client keeps the
  // value it sent or lists again.
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &SetStatusRes::success, "", "是否成功")};
  }
};

}  // namespace api::feedback::v1

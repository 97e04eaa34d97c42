// Recommendation routes: back-office upkeep and the reader app's list.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/book_recommendation.h"

namespace api::recommend::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

// List, add, edit and delete share `/recommend` and differ by method, all at administrator level.
// The single-field changes and the reader app's list have paths of their own.
struct ListReq {
  static constexpr RouteMeta kMeta{"/recommend", "get", "Backend/Recommend", "获取推荐列表",
                                   access::kAdmin};
  std::int64_t page = 0;
  std::int64_t size = 0;
  // This, status and bookId narrow the list; none is required, and a filter left out arrives as 0.
  std::int64_t type = 0;
  std::int64_t status = 0;
  std::int64_t bookId = 0;
  static auto Fields() {
    return std::tuple{Field("page", &ListReq::page, "", "页码"),
                      Field("size", &ListReq::size, "", "每页数量"),
                      Field("type", &ListReq::type, "", "推荐类型"),
                      Field("status", &ListReq::status, "", "状态"),
                      Field("bookId", &ListReq::bookId, "", "书籍ID")};
  }
};
struct ListRes {
  std::int64_t total = 0;
  // Rows are the full BookRecommendation model, so the shape of a row is decided there and not in
  // this header.
  std::vector<model::BookRecommendation> list;
  static auto Fields() {
    return std::tuple{Field("total", &ListRes::total, "", "总数"),
                      Field("list", &ListRes::list, "", "推荐列表")};
  }
};

// All five fields are required, in contrast to adding a chapter, where several may be left out; a
// new recommendation has to state its position and status outright.
struct AddReq {
  static constexpr RouteMeta kMeta{"/recommend", "post", "Backend/Recommend", "新增推荐",
                                   access::kAdmin};
  std::int64_t bookId = 0;
  std::int64_t type = 0;
  // Text, not a file: an image is sent first through the cover upload route, whose response
  // carries an address to put here.
  std::string coverUrl;
  std::int64_t sortOrder = 0;
  // 1 shows the recommendation. The reader list holds status 1, so an entry added with another
  // value stays out of the app until its status is changed.
  std::int64_t status = 0;
  static auto Fields() {
    return std::tuple{Field("bookId", &AddReq::bookId, "required", "书籍ID"),
                      Field("type", &AddReq::type, "required", "推荐类型"),
                      Field("coverUrl", &AddReq::coverUrl, "required", "推荐封面图"),
                      Field("sortOrder", &AddReq::sortOrder, "required", "排序"),
                      Field("status", &AddReq::status, "required", "状态：1展示")};
  }
};
struct AddRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &AddRes::success, "", "是否成功")}; }
};

// Asks for the same five fields plus the id, so it rewrites the entry as a whole. To change just
// the status or the position, SetStatusReq and SortOrderReq need less and do not risk sending back
// an outdated cover or type.
struct EditReq {
  static constexpr RouteMeta kMeta{"/recommend", "put", "Backend/Recommend", "编辑推荐",
                                   access::kAdmin};
  std::int64_t id = 0;
  std::int64_t bookId = 0;
  std::int64_t type = 0;
  std::string coverUrl;
  std::int64_t sortOrder = 0;
  std::int64_t status = 0;
  static auto Fields() {
    return std::tuple{Field("id", &EditReq::id, "required", "推荐ID"),
                      Field("bookId", &EditReq::bookId, "required", "书籍ID"),
                      Field("type", &EditReq::type, "required", "推荐类型"),
                      Field("coverUrl", &EditReq::coverUrl, "required", "推荐封面图"),
                      Field("sortOrder", &EditReq::sortOrder, "required", "排序"),
                      Field("status", &EditReq::status, "required", "状态：1展示")};
  }
};
struct EditRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &EditRes::success, "", "是否成功")}; }
};

// Takes one id per call. To hide an entry but keep it, set its status to something other than 1
// instead.
struct DelReq {
  static constexpr RouteMeta kMeta{"/recommend", "delete", "Backend/Recommend", "删除推荐",
                                   access::kAdmin};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &DelReq::id, "required", "推荐ID")}; }
};
struct DelRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &DelRes::success, "", "是否成功")}; }
};

// Changes one field of one entry, so the client need not know the others. Setting 1 brings the
// entry into the reader list, another value takes it out.
struct SetStatusReq {
  static constexpr RouteMeta kMeta{"/recommend/set-status", "post", "Backend/Recommend",
                                   "设置推荐状态", access::kAdmin};
  std::int64_t id = 0;
  std::int64_t status = 0;
  static auto Fields() {
    return std::tuple{Field("id", &SetStatusReq::id, "required", "推荐ID"),
                      Field("status", &SetStatusReq::status, "required", "状态：1展示")};
  }
};
struct SetStatusRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &SetStatusRes::success, "", "是否成功")};
  }
};

// Moves one entry per call; the request names no neighbours to shift. Swapping entries at
// positions 1 and 2 therefore takes two calls, and between them both entries hold the same
// position.
struct SortOrderReq {
  static constexpr RouteMeta kMeta{"/recommend/sort-order", "post", "Backend/Recommend",
                                   "设置推荐排序", access::kAdmin};
  std::int64_t id = 0;
  std::int64_t sortOrder = 0;
  static auto Fields() {
    return std::tuple{Field("id", &SortOrderReq::id, "required", "推荐ID"),
                      Field("sortOrder", &SortOrderReq::sortOrder, "required", "排序")};
  }
};
struct SortOrderRes {
  // Speaks for the one entry named in the request, so a client reordering several has to check the
  // reply to each call.
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &SortOrderRes::success, "", "是否成功")};
  }
};

// `type` and `status` are accepted and passed on; the reader list lists status 1 of every type.
struct AppListReq {
  // Has its own path because get on `/recommend` is already the administrators' list; here guests
  // are enough.
  static constexpr RouteMeta kMeta{"/recommend/app/list", "get", "APP/Recommend", "App获取推荐列表",
                                   access::kGuest};
  std::int64_t type = 0;
  std::int64_t status = 0;
  // Page and size are optional, and a request without them arrives with 0 for both.
  std::int64_t page = 0;
  std::int64_t size = 0;
  static auto Fields() {
    return std::tuple{Field("type", &AppListReq::type, "", "推荐类型"),
                      Field("status", &AppListReq::status, "", "状态"),
                      Field("page", &AppListReq::page, "", "页码"),
                      Field("size", &AppListReq::size, "", "每页数量")};
  }
};
struct AppListRes {
  std::int64_t total = 0;
  // Rows are RecommendAppItem, not the BookRecommendation of the back-office list, so the two
  // lists can show different fields.
  std::vector<model::RecommendAppItem> list;
  static auto Fields() {
    return std::tuple{Field("total", &AppListRes::total, "", "总数"),
                      Field("list", &AppListRes::list, "", "推荐列表")};
  }
};

}  // namespace api::recommend::v1

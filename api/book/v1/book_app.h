// Book routes of the reader app: browsing, the detail page, rating and the reader's own books.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/io/book_app.h"

namespace api::book::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

struct AppListReq {
  static constexpr RouteMeta kMeta{"/book/app/list", "get", "APP/Book", "App获取书籍列表",
                                   access::kGuest};
  int page = 0;
  // The field text gives 0 as "all", so the default stands for an unpaged list.
  int size = 0;
  bool isRecommended = false;
  bool isFeatured = false;
  // An int, unlike the neighbouring flags: clients are told to send 1 for newest first.
  int isLatest = 0;
  bool isHot = false;
  std::int64_t categoryId = 0;
  std::string title;
  std::int64_t authorId = 0;
  std::string language;
  // Column and direction pairs joined by commas, for example "created_at desc,id asc" sorts by
  // time and breaks ties by id.
  std::string sort;
  // Ties each wire name to a member pointer, a rule and a description. A member added above but
  // not here is missing from this table.
  static auto Fields() {
    using R = AppListReq;
    // The first string is the name clients use; renaming the member leaves the wire format alone,
    // while changing the string breaks clients.
    return std::tuple{
        Field("page", &R::page, "", "页码"),
        Field("size", &R::size, "", "每页数量，0 为全部"),
        Field("isRecommended", &R::isRecommended, "", "只看推荐"),
        Field("isFeatured", &R::isFeatured, "", "只看精选"),
        Field("isLatest", &R::isLatest, "", "1 为最新优先"),
        Field("isHot", &R::isHot, "", "只看热门"),
        Field("categoryId", &R::categoryId, "", "分类筛选，0 为全部"),
        Field("title", &R::title, "", "书名（模糊搜索）"),
        Field("authorId", &R::authorId, "", "作者筛选，0 为全部"),
        Field("language", &R::language, "", "语言"),
        Field("sort", &R::sort, "", "排序，如 rating desc 或 created_at desc,id asc")};
  }
};
// The count travels beside the rows, so a paged answer can report more books than it holds.
struct AppListRes {
  std::int64_t total = 0;
  std::vector<model::BookAppItem> list;
  static auto Fields() {
    return std::tuple{Field("total", &AppListRes::total, "", "书籍总数"),
                      Field("list", &AppListRes::list, "", "书籍列表")};
  }
};

struct AppDetailReq {
  static constexpr RouteMeta kMeta{"/book/app/detail", "get", "APP/Book", "App获取书籍详情",
                                   access::kGuest};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &AppDetailReq::id, "required", "书籍ID")}; }
};
// The detail record as the service reads it.
using AppDetailRes = model::BookAppDetailOut;

struct AppRateReq {
  static constexpr RouteMeta kMeta{"/book/app/rate", "post", "APP/Book", "App用户评分",
                                   access::kUser};
  std::int64_t bookId = 0;
  // A double, so 8.5 can be sent. The default 0 lies outside the documented 1-10 scale and cannot
  // be mistaken for the lowest score.
  double rating = 0;
  static auto Fields() {
    return std::tuple{Field("bookId", &AppRateReq::bookId, "required", "书籍ID"),
                      Field("rating", &AppRateReq::rating, "required", "评分（1-10）")};
  }
};
struct AppRateRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &AppRateRes::success, "", "是否成功")};
  }
};

struct MyListReq {
  static constexpr RouteMeta kMeta{"/book/app/my-books", "get", "APP/Book", "获取我的书籍列表",
                                   access::kUser};
  // Chooses which list is meant: 1 reading, 2 finished, 3 history. The default 0 is none of these,
  // which fits the `required` rule on the field.
  int type = 0;
  int page = 0;
  int size = 0;
  std::string sort;
  static auto Fields() {
    using R = MyListReq;
    return std::tuple{Field("type", &R::type, "required", "类型：1 在读，2 已读完，3 阅读历史"),
                      Field("page", &R::page, "", "页码"),
                      Field("size", &R::size, "", "每页数量，0 为全部"),
                      Field("sort", &R::sort, "", "排序")};
  }
};
// Uses its own row type, `model::MyBookItem`, so a change to the rows of `AppListRes` does not
// alter this answer.
struct MyListRes {
  std::int64_t total = 0;
  std::vector<model::MyBookItem> list;
  static auto Fields() {
    return std::tuple{Field("total", &MyListRes::total, "", "书籍总数"),
                      Field("list", &MyListRes::list, "", "书籍列表")};
  }
};

}  // namespace api::book::v1

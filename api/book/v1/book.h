// Book routes of the back office: upkeep of the book records and the promotion flags.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/io/book.h"

namespace api::book::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

struct AddReq {
  static constexpr RouteMeta kMeta{"/book",    "post",          "Backend/Book",
                                   "新增小说", access::kAuthor, "新增图书"};
  std::int64_t authorId = 0;
  std::int64_t categoryId = 0;
  std::string title;
  std::string coverUrl;
  std::string description;
  int status = 0;
  // One string, not a list, so several tags have to share it; nothing in the table splits them.
  std::string tags;
  int isRecommended = 0;
  int isFeatured = 0;
  std::string language;
  static auto Fields() {
    return std::tuple{Field("authorId", &AddReq::authorId, "required", "作者ID"),
                      Field("categoryId", &AddReq::categoryId, "required", "分类ID"),
                      Field("title", &AddReq::title, "required", "书名"),
                      Field("coverUrl", &AddReq::coverUrl, "", "封面图地址"),
                      Field("description", &AddReq::description, "", "简介"),
                      Field("status", &AddReq::status, "", "状态"),
                      Field("tags", &AddReq::tags, "", "标签"),
                      Field("isRecommended", &AddReq::isRecommended, "", "是否推荐"),
                      Field("isFeatured", &AddReq::isFeatured, "", "是否精选"),
                      Field("language", &AddReq::language, "", "语言")};
  }
};
struct AddRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &AddRes::success, "", "是否成功")}; }
};

struct EditReq {
  static constexpr RouteMeta kMeta{"/book",    "put",           "Backend/Book",
                                   "编辑小说", access::kAuthor, "编辑图书"};
  std::int64_t id = 0;
  std::int64_t authorId = 0;
  std::int64_t categoryId = 0;
  std::string title;
  std::string coverUrl;
  std::string description;
  int status = 0;
  std::string tags;
  int isRecommended = 0;
  int isFeatured = 0;
  std::string language;
  static auto Fields() {
    return std::tuple{Field("id", &EditReq::id, "required", "书籍ID"),
                      Field("authorId", &EditReq::authorId, "required", "作者ID"),
                      Field("categoryId", &EditReq::categoryId, "required", "分类ID"),
                      Field("title", &EditReq::title, "required", "书名"),
                      Field("coverUrl", &EditReq::coverUrl, "", "封面图地址"),
                      Field("description", &EditReq::description, "", "简介"),
                      Field("status", &EditReq::status, "", "状态"),
                      Field("tags", &EditReq::tags, "", "标签"),
                      Field("isRecommended", &EditReq::isRecommended, "", "是否推荐"),
                      Field("isFeatured", &EditReq::isFeatured, "", "是否精选"),
                      Field("language", &EditReq::language, "", "语言")};
  }
};
struct EditRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &EditRes::success, "", "是否成功")}; }
};

struct DelReq {
  static constexpr RouteMeta kMeta{"/book",    "delete",        "Backend/Book",
                                   "删除小说", access::kAuthor, "删除图书"};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &DelReq::id, "required", "书籍ID")}; }
};
struct DelRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &DelRes::success, "", "是否成功")}; }
};

struct ListReq {
  static constexpr RouteMeta kMeta{"/book",        "get",           "Backend/Book",
                                   "获取小说列表", access::kAuthor, "获取图书列表"};
  int page = 0;
  int size = 0;
  std::string title;
  std::int64_t categoryId = 0;
  std::int64_t authorId = 0;
  int status = 0;
  // Since 0 means all, this filter can't ask for just the books whose flag is 0.
  int isRecommended = 0;
  // Pairs of column and direction, separated by commas. The value created_at desc,id asc puts the
  // newest first and orders books created at the same moment by rising id. Column names have
  // underscores here, unlike the camel-case keys of the table.
  std::string sort;
  static auto Fields() {
    return std::tuple{
        Field("page", &ListReq::page, "", "页码"),
        Field("size", &ListReq::size, "", "每页数量，0 为全部"),
        Field("title", &ListReq::title, "", "书名（模糊搜索）"),
        Field("categoryId", &ListReq::categoryId, "", "分类筛选，0 为全部"),
        Field("authorId", &ListReq::authorId, "", "作者筛选，0 为全部"),
        Field("status", &ListReq::status, "", "状态筛选，0 为全部"),
        Field("isRecommended", &ListReq::isRecommended, "", "推荐筛选，0 为全部"),
        Field("sort", &ListReq::sort, "", "排序，如 rating desc 或 created_at desc,id asc")};
  }
};
struct ListRes {
  // The number of books, which can exceed list.size(): with 7 matches and size 5, a page can hold
  // 5 books beside a total of 7.
  std::int64_t total = 0;
  std::vector<model::Book> list;
  static auto Fields() {
    return std::tuple{Field("total", &ListRes::total, "", "书籍总数"),
                      Field("list", &ListRes::list, "", "书籍列表")};
  }
};

struct BookSetFeaturedReq {
  static constexpr RouteMeta kMeta{"/book/set-featured", "post", "Backend/Book", "设置书籍精选状态",
                                   access::kAdmin};
  std::int64_t id = 0;
  // Required here but optional in AddReq and EditReq: there, leaving it out gives 0, while here
  // the request fails its rule.
  int isFeatured = 0;
  static auto Fields() {
    return std::tuple{Field("id", &BookSetFeaturedReq::id, "required", "书籍ID"),
                      Field("isFeatured", &BookSetFeaturedReq::isFeatured, "required", "是否精选")};
  }
};
struct BookSetFeaturedRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &BookSetFeaturedRes::success, "", "是否成功")};
  }
};

struct BookSetRecommendedReq {
  static constexpr RouteMeta kMeta{"/book/set-recommended", "post", "Backend/Book",
                                   "设置书籍推荐状态", access::kAdmin};
  std::int64_t id = 0;
  int isRecommended = 0;
  static auto Fields() {
    return std::tuple{
        Field("id", &BookSetRecommendedReq::id, "required", "书籍ID"),
        Field("isRecommended", &BookSetRecommendedReq::isRecommended, "required", "是否推荐")};
  }
};
struct BookSetRecommendedRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &BookSetRecommendedRes::success, "", "是否成功")};
  }
};

struct BookSetHotReq {
  static constexpr RouteMeta kMeta{"/book/set-hot",    "post",         "Backend/Book",
                                   "设置书籍热门状态", access::kAdmin, "设置书籍最热状态"};
  std::int64_t id = 0;
  int isHot = 0;
  static auto Fields() {
    return std::tuple{Field("id", &BookSetHotReq::id, "required", "书籍ID"),
                      Field("isHot", &BookSetHotReq::isHot, "required", "是否热门")};
  }
};
struct BookSetHotRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &BookSetHotRes::success, "", "是否成功")};
  }
};

}  // namespace api::book::v1

// Chapter routes of the back office: list, create, edit and delete the chapters of a book.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/io/chapter.h"

namespace api::chapter::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

// The four back-office routes share `/chapter` and are told apart by method. They ask for the
// author level, where the writing category routes ask for administrator.
struct ListReq {
  static constexpr RouteMeta kMeta{"/chapter", "get", "Backend/Chapter", "获取章节列表",
                                   access::kAuthor};
  int page = 0;
  int size = 0;
  // 0 lists chapters across books; a non-zero id narrows the list to one book.
  std::int64_t bookId = 0;
  std::string title;
  // Zero means no filter here, unlike in AddReq, where zero marks a free chapter. Sending 1
  // narrows the list to locked chapters.
  std::int64_t isLocked = 0;
  static auto Fields() {
    return std::tuple{Field("page", &ListReq::page, "", "页码"),
                      Field("size", &ListReq::size, "", "每页数量，0 为全部"),
                      Field("bookId", &ListReq::bookId, "", "书籍筛选，0 为全部"),
                      Field("title", &ListReq::title, "", "章节标题（模糊搜索）"),
                      Field("isLocked", &ListReq::isLocked, "", "锁定筛选，0 为全部")};
  }
};
struct ListRes {
  std::int64_t total = 0;
  std::vector<model::Chapter> list;
  static auto Fields() {
    return std::tuple{Field("total", &ListRes::total, "", "章节总数"),
                      Field("list", &ListRes::list, "", "章节列表")};
  }
};

// Book, title and content are required; the other four fields may be left out and then arrive as
// 0. A request with just the required three therefore describes a free chapter with word count 0,
// sort 0 and no price.
struct AddReq {
  static constexpr RouteMeta kMeta{"/chapter", "post",          "Backend/Chapter",
                                   "新增章节", access::kAuthor, "创建章节"};
  std::int64_t bookId = 0;
  std::string title;
  std::string content;
  // Taken from the request, not worked out from `content` in this type, so the two can disagree
  // when a client sends a wrong count.
  std::int64_t wordCount = 0;
  std::int64_t sort = 0;
  std::int64_t isLocked = 0;
  // Matters together with isLocked: a chapter priced at 20 points is sent as isLocked 1 and
  // requiredScore 20.
  std::int64_t requiredScore = 0;
  static auto Fields() {
    return std::tuple{Field("bookId", &AddReq::bookId, "required", "书籍ID"),
                      Field("title", &AddReq::title, "required", "章节标题"),
                      Field("content", &AddReq::content, "required", "章节内容"),
                      Field("wordCount", &AddReq::wordCount, "", "字数"),
                      Field("sort", &AddReq::sort, "", "排序"),
                      Field("isLocked", &AddReq::isLocked, "", "是否锁定：0 免费，1 需积分解锁"),
                      Field("requiredScore", &AddReq::requiredScore, "", "解锁所需积分")};
  }
};
struct AddRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &AddRes::success, "", "是否成功")}; }
};

// Carries the whole chapter, not a set of changes. The optional members are plain integers, so the
// struct cannot tell a field left out from one sent as 0: for a chapter with isLocked 1 and
// requiredScore 20, an edit that omits both arrives with 0 and 0. Clients should send the current
// values back.
struct EditReq {
  static constexpr RouteMeta kMeta{"/chapter", "put",           "Backend/Chapter",
                                   "编辑章节", access::kAuthor, "更新章节"};
  std::int64_t id = 0;
  // Required beside the chapter id, so a client has to know the book as well; deleting needs the
  // chapter id alone.
  std::int64_t bookId = 0;
  std::string title;
  std::string content;
  std::int64_t wordCount = 0;
  std::int64_t sort = 0;
  std::int64_t isLocked = 0;
  std::int64_t requiredScore = 0;
  static auto Fields() {
    return std::tuple{Field("id", &EditReq::id, "required", "章节ID"),
                      Field("bookId", &EditReq::bookId, "required", "书籍ID"),
                      Field("title", &EditReq::title, "required", "章节标题"),
                      Field("content", &EditReq::content, "required", "章节内容"),
                      Field("wordCount", &EditReq::wordCount, "", "字数"),
                      Field("sort", &EditReq::sort, "", "排序"),
                      Field("isLocked", &EditReq::isLocked, "", "是否锁定：0 免费，1 需积分解锁"),
                      Field("requiredScore", &EditReq::requiredScore, "", "解锁所需积分")};
  }
};
struct EditRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &EditRes::success, "", "是否成功")}; }
};

// Takes one chapter per call; there is no list form as there is for the bookshelf.
struct DelReq {
  static constexpr RouteMeta kMeta{"/chapter", "delete", "Backend/Chapter", "删除章节",
                                   access::kAuthor};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &DelReq::id, "required", "章节ID")}; }
};
struct DelRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &DelRes::success, "", "是否成功")}; }
};

}  // namespace api::chapter::v1

// Chapter routes of the reader app: a book's chapter list and one chapter's text.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/io/chapter.h"

namespace api::chapter::v1 {

// The App prefix keeps these types apart from ListReq and ListRes in chapter.h, which live in the
// same namespace; without it, including both headers in one source file would be a redefinition.
struct AppListReq {
  static constexpr fw::http::RouteMeta kMeta{"/chapter/app/list", "get", "APP/Chapter",
                                             "App获取章节列表", access::kGuest};
  std::int64_t bookId = 0;
  // Reverses the order by `sort`: chapters with sort 1, 2, 3 come back as 3, 2, 1 when this is
  // true. Left out, it stays false.
  bool isDesc = false;
  int page = 0;
  int size = 0;
  // The using-declaration sits inside the function, so this header by itself adds no Field name to
  // api::chapter::v1.
  static auto Fields() {
    using fw::http::Field;
    return std::tuple{Field("bookId", &AppListReq::bookId, "required", "书籍ID"),
                      Field("isDesc", &AppListReq::isDesc, "", "是否按排序倒序"),
                      Field("page", &AppListReq::page, "", "页码"),
                      Field("size", &AppListReq::size, "", "每页数量，0 为全部")};
  }
};
struct AppListRes {
  std::int64_t total = 0;
  // Rows are ChapterAppItem, a different type from the model::Chapter rows of the back-office
  // list, so a change to one list's rows need not touch the other.
  std::vector<model::ChapterAppItem> list;
  static auto Fields() {
    using fw::http::Field;
    return std::tuple{Field("total", &AppListRes::total, "", "章节总数"),
                      Field("list", &AppListRes::list, "", "章节列表")};
  }
};

// The chapter id alone selects the chapter; the response hands back bookId, so a client that
// opened a chapter directly can still find its book.
struct AppDetailReq {
  static constexpr fw::http::RouteMeta kMeta{"/chapter/app/detail", "get", "APP/Chapter",
                                             "App获取章节详情", access::kGuest};
  std::int64_t id = 0;
  static auto Fields() {
    return std::tuple{fw::http::Field("id", &AppDetailReq::id, "required", "章节ID")};
  }
};
// `updatedAt` is text here: empty when the row has none.
struct AppDetailRes {
  std::int64_t id = 0;
  std::int64_t bookId = 0;
  std::string title;
  std::string content;
  std::int64_t wordCount = 0;
  std::int64_t sort = 0;
  // An integer flag, not a bool: 0 is free, 1 has to be unlocked with points.
  std::int64_t isLocked = 0;
  // The price that goes with isLocked: with isLocked 1 and requiredScore 10, the chapter costs 10
  // points.
  std::int64_t requiredScore = 0;
  std::string updatedAt;
  static auto Fields() {
    using fw::http::Field;
    using R = AppDetailRes;
    // The wire names are the string literals, not the member names, so renaming a member leaves
    // clients unaffected while editing a literal breaks them.
    return std::tuple{Field("id", &R::id, "", "章节ID"),
                      Field("bookId", &R::bookId, "", "书籍ID"),
                      Field("title", &R::title, "", "章节标题"),
                      Field("content", &R::content, "", "章节内容"),
                      Field("wordCount", &R::wordCount, "", "字数"),
                      Field("sort", &R::sort, "", "排序"),
                      Field("isLocked", &R::isLocked, "", "是否锁定：0 免费，1 需积分解锁"),
                      Field("requiredScore", &R::requiredScore, "", "解锁所需积分"),
                      Field("updatedAt", &R::updatedAt, "", "更新时间")};
  }
};

}  // namespace api::chapter::v1

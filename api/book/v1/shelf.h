// Reader routes of the bookshelf and the reading history.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"

namespace api::book::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

struct HistoryRemoveReq {
  static constexpr RouteMeta kMeta{"/book/history/remove", "post", "APP/Book",
                                   "移除阅读记录（支持批量）", access::kNobody};
  // A list, so one call can clear several books; removing a single book means sending a list of
  // one id.
  std::vector<std::int64_t> bookIds;
  static auto Fields() {
    return std::tuple{Field("bookIds", &HistoryRemoveReq::bookIds, "required", "书籍ID列表")};
  }
};
struct HistoryRemoveRes {
  // Starts as false, so a handler has to set it explicitly; returning a default-constructed
  // response reports failure inside a normal reply.
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &HistoryRemoveRes::success, "", "是否成功")};
  }
};

// Adding takes one book per call, unlike ShelfRemoveReq, which takes a list. The reader is not a
// field, so the handler has to learn from the call context whose shelf is meant.
struct ShelfAddReq {
  static constexpr RouteMeta kMeta{"/book/shelf/add", "post", "APP/Book", "加入书架",
                                   access::kUser};
  std::int64_t bookId = 0;
  static auto Fields() {
    return std::tuple{Field("bookId", &ShelfAddReq::bookId, "required", "书籍ID")};
  }
};
struct ShelfAddRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &ShelfAddRes::success, "", "是否成功")};
  }
};

struct ShelfRemoveReq {
  static constexpr RouteMeta kMeta{"/book/shelf/remove",   "post",        "APP/Book",
                                   "移除书架（支持批量）", access::kUser, "移除书架"};
  // The member name is plural and so is the wire name; a client that sends `bookId`, as for
  // adding, does not fill it.
  std::vector<std::int64_t> bookIds;
  static auto Fields() {
    return std::tuple{Field("bookIds", &ShelfRemoveReq::bookIds, "required", "书籍ID列表")};
  }
};
struct ShelfRemoveRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &ShelfRemoveRes::success, "", "是否成功")};
  }
};

}  // namespace api::book::v1

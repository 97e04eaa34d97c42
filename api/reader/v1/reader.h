// Back-office reader routes: the list and search, one reader, their points ledger and purchases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/reader.h"

namespace api::reader::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

struct ListReq {
  static constexpr RouteMeta kMeta{"/reader", "get", "Backend/Reader", "获取读者列表",
                                   access::kAdmin};
  std::int64_t page = 0;
  // 0 means the largest page allowed, so a client cannot count on getting every reader in one call
  // and should compare the rows with total.
  std::int64_t size = 0;
  // Matches from the start of the text, not inside it: `li` finds `lily` but not `ali`. A keyword
  // of digits is also tried as a user id, so `123` finds user 123 as well as names and addresses
  // that begin with 123.
  std::string keyword;
  // Column and direction travel in one string, such as `points desc`. Left empty, the order is by
  // id, highest first.
  std::string sort;
  static auto Fields() {
    return std::tuple{
        Field("page", &ListReq::page, "", "页码"),
        Field("size", &ListReq::size, "", "每页数量，0 为上限"),
        Field("keyword", &ListReq::keyword, "",
              "搜索：全为数字时按用户ID，或邮箱、用户名以其开头；否则邮箱或用户名以其开头"),
        Field("sort", &ListReq::sort, "",
              "排序，列为 id、username、email、points、created_at，如 points desc；默认 id desc")};
  }
};
struct ListRes {
  std::int64_t total = 0;
  std::vector<model::ReaderItem> list;
  static auto Fields() {
    return std::tuple{Field("total", &ListRes::total, "", "总数"),
                      Field("list", &ListRes::list, "", "读者列表")};
  }
};

// The reader's number is called `id` here but `userId` in PointsReq and PurchasesReq; it is the
// same number under two wire names.
struct DetailReq {
  static constexpr RouteMeta kMeta{"/reader/detail", "get", "Backend/Reader", "获取读者详情",
                                   access::kAdmin};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &DetailReq::id, "required", "用户ID")}; }
};
struct DetailRes {
  std::int64_t id = 0;
  std::string username;
  std::string email;
  std::string avatar;
  // Unsigned, unlike the counts around it, so code that subtracts from it must compare first: 5
  // minus 8 would wrap to a huge number.
  std::uint64_t points = 0;
  std::int64_t attentionCount = 0;
  // Optional, so a missing time can be told apart from an empty text; the two timestamps are the
  // only members here with that distinction.
  std::optional<std::string> createdAt{};
  std::optional<std::string> updatedAt{};
  // True for an approved author, so it answers a narrower question than authorStatus, which gives
  // the state itself and is 0 when there is none.
  bool isAuthor = false;
  // 0 when the reader is not an author, so test for it before using the number to look up an
  // author.
  std::int64_t authorId = 0;
  std::int64_t authorStatus = 0;
  std::string penName;
  // This and the next two members are counts only. The purchases and the ledger rows themselves
  // come page by page from the two routes below.
  std::int64_t purchasesCount = 0;
  std::int64_t shelfCount = 0;
  std::int64_t pointsLogsCount = 0;
  static auto Fields() {
    using R = DetailRes;
    return std::tuple{Field("id", &R::id, "", "用户ID"),
                      Field("username", &R::username, "", "用户名"),
                      Field("email", &R::email, "", "邮箱"),
                      Field("avatar", &R::avatar, "", "头像"),
                      Field("points", &R::points, "", "积分余额"),
                      Field("attentionCount", &R::attentionCount, "", "关注作者数"),
                      Field("createdAt", &R::createdAt, "", "注册时间"),
                      Field("updatedAt", &R::updatedAt, "", "更新时间"),
                      Field("isAuthor", &R::isAuthor, "", "是否为已通过的作者"),
                      Field("authorId", &R::authorId, "", "作者ID，0 为不是作者"),
                      Field("authorStatus", &R::authorStatus, "", "作者状态，0 为无"),
                      Field("penName", &R::penName, "", "笔名"),
                      Field("purchasesCount", &R::purchasesCount, "", "购买章节数"),
                      Field("shelfCount", &R::shelfCount, "", "书架书籍数"),
                      Field("pointsLogsCount", &R::pointsLogsCount, "", "积分流水条数")};
  }
};

// The user id is required, so the ledger is read for one reader at a time.
struct PointsReq {
  static constexpr RouteMeta kMeta{"/reader/points", "get", "Backend/Reader", "获取读者积分流水",
                                   access::kAdmin};
  std::int64_t userId = 0;
  std::int64_t page = 0;
  std::int64_t size = 0;
  // 1 keeps the entries that spent points, 2 those that gained them, and the default 0 keeps both.
  std::int64_t changeType = 0;
  static auto Fields() {
    return std::tuple{
        Field("userId", &PointsReq::userId, "required", "用户ID"),
        Field("page", &PointsReq::page, "", "页码"),
        Field("size", &PointsReq::size, "", "每页数量，0 为上限"),
        Field("changeType", &PointsReq::changeType, "", "类型筛选：1 消费，2 获得，0 为全部")};
  }
};
struct PointsRes {
  std::int64_t total = 0;
  // Newest first, so the latest change of the balance is at the top of the first page.
  std::vector<model::PointsLogItem> list;
  static auto Fields() {
    return std::tuple{Field("total", &PointsRes::total, "", "总数"),
                      Field("list", &PointsRes::list, "", "积分流水，新的在前")};
  }
};

// Pages like the ledger but has no filter: the request is the reader and the page.
struct PurchasesReq {
  static constexpr RouteMeta kMeta{"/reader/purchases", "get", "Backend/Reader", "获取读者购买记录",
                                   access::kAdmin};
  std::int64_t userId = 0;
  std::int64_t page = 0;
  std::int64_t size = 0;
  static auto Fields() {
    return std::tuple{Field("userId", &PurchasesReq::userId, "required", "用户ID"),
                      Field("page", &PurchasesReq::page, "", "页码"),
                      Field("size", &PurchasesReq::size, "", "每页数量，0 为上限")};
  }
};
struct PurchasesRes {
  // Counts the reader's purchases, not the rows of this page: 30 purchases at size 10 give total
  // 30 and up to 10 rows.
  std::int64_t total = 0;
  std::vector<model::PurchaseItem> list;
  static auto Fields() {
    return std::tuple{Field("total", &PurchasesRes::total, "", "总数"),
                      Field("list", &PurchasesRes::list, "", "购买记录，新的在前")};
  }
};

}  // namespace api::reader::v1

// Dashboard routes: the platform's figures per day for administrators, an author's own figures.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/io/dashboard.h"

namespace api::dashboard::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

// The platform-wide figures, at administrator level; the author route below has its own path and a
// lower access level.
struct DailyReq {
  static constexpr RouteMeta kMeta{"/dashboard", "get", "Backend/Dashboard", "获取运营数据",
                                   access::kAdmin};
  // The default has to be one of the values in the `in` rule, so that a request without days is
  // valid. 30 passes, 14 is refused.
  std::int64_t days = 7;
  static auto Fields() {
    return std::tuple{
        Field("days", &DailyReq::days, "in:7,30,90", "最近天数：7、30 或 90，默认 7")};
  }
};
struct DailyRes {
  std::int64_t days = 0;
  // First and last day are both part of the range: with days 7, from lies six days before to, and
  // to is today.
  std::string from;
  std::string to;
  // The day boundaries follow this zone, while computedAt is in UTC, so the two can fall on
  // different calendar dates near midnight.
  std::string zone;
  // The figures may be kept for a short while, so two calls in quick succession can return the
  // same time here and the same numbers.
  std::string computedAt;
  // Holds one entry per day, oldest first, so days 30 gives 30 entries and a chart can plot them
  // in order.
  std::vector<model::DashboardDay> daily;
  // The two rankings have fixed windows of 7 and 30 days and do not follow the requested `days`.
  std::vector<model::DashboardBook> topBooks7;
  std::vector<model::DashboardBook> topBooks30;
  static auto Fields() {
    using R = DailyRes;
    return std::tuple{Field("days", &R::days, "", "天数"),
                      Field("from", &R::from, "", "第一天"),
                      Field("to", &R::to, "", "最后一天（今天）"),
                      Field("zone", &R::zone, "", "日期所用时区（签到时区）"),
                      Field("computedAt", &R::computedAt, "", "数据计算时间（UTC），最多保留片刻"),
                      Field("daily", &R::daily, "", "每日数据，旧的在前，每天一条"),
                      Field("topBooks7", &R::topBooks7, "", "最近 7 天购买最多的书"),
                      Field("topBooks30", &R::topBooks30, "", "最近 30 天购买最多的书")};
  }
};

struct AuthorReq {
  static constexpr RouteMeta kMeta{"/dashboard/author", "get", "Backend/Dashboard", "获取作者数据",
                                   access::kAuthor};
  // Its rule is empty because the need for it depends on the caller: an administrator must name an
  // author, an author may leave it out and gets their own figures. That check therefore belongs to
  // the handler.
  std::int64_t authorId = 0;
  std::int64_t page = 0;
  // 0 stands for the upper limit of a page, not for an unlimited list.
  std::int64_t size = 0;
  // Sets the length of `daily`; the default is 30 here, against 7 for the platform figures.
  std::int64_t days = 30;
  static auto Fields() {
    return std::tuple{
        Field("authorId", &AuthorReq::authorId, "", "作者ID：管理员必填；作者为自己，可不填"),
        Field("page", &AuthorReq::page, "", "页码"),
        Field("size", &AuthorReq::size, "", "每页数量，0 为上限"),
        Field("days", &AuthorReq::days, "in:7,30,90", "每日购买的天数：7、30 或 90，默认 30")};
  }
};
struct AuthorRes {
  std::int64_t authorId = 0;
  std::string penName;
  std::int64_t followers = 0;
  std::int64_t books = 0;
  // This and the next two sums cover the author's whole work, not the page in `list`: for 12 books
  // at page size 5, they still add up 12 books.
  std::int64_t purchases = 0;
  std::int64_t pointsEarned = 0;
  std::int64_t shelved = 0;
  std::vector<model::AuthorDay> daily;
  std::int64_t total = 0;
  // One page of the books, newest first, whereas `daily` runs oldest first; total is the count to
  // page by.
  std::vector<model::AuthorBookFigures> list;
  static auto Fields() {
    using R = AuthorRes;
    return std::tuple{Field("authorId", &R::authorId, "", "作者ID"),
                      Field("penName", &R::penName, "", "笔名"),
                      Field("followers", &R::followers, "", "粉丝数"),
                      Field("books", &R::books, "", "作品数"),
                      Field("purchases", &R::purchases, "", "全部作品的章节购买数"),
                      Field("pointsEarned", &R::pointsEarned, "", "读者为全部作品花费的积分"),
                      Field("shelved", &R::shelved, "", "全部作品的加入书架数"),
                      Field("daily", &R::daily, "", "每日购买，旧的在前"),
                      Field("total", &R::total, "", "作品总数"),
                      Field("list", &R::list, "", "作品数据，新的在前")};
  }
};

}  // namespace api::dashboard::v1

// Input and output records of the dashboard service: the platform's figures per day for the
// administrators, and an author's own figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/fields.h"
#include "internal/model/io/caller.h"

namespace model {

// The figures of one calendar day (of the sign-in zone).
struct DashboardDay {
  std::string Day;                  // "YYYY-MM-DD"
  std::int64_t NewReaders = 0;      // live accounts created that day
  std::int64_t SignIns = 0;         // daily sign-ins counted for that day
  std::int64_t Purchases = 0;       // chapters bought
  std::int64_t PointsSpent = 0;     // points the ledger took (purchases)
  std::int64_t PointsBySignIn = 0;  // points the ledger paid for sign-ins
  std::int64_t PointsByAds = 0;     // points the ledger paid for watched ads
  std::int64_t ReadersReading =
      0;  // distinct readers whose reading progress was last reported that day

  static auto Fields() {
    using fw::Field;
    using D = DashboardDay;
    return std::tuple{Field("day", &D::Day, "", "日期（签到时区）"),
                      Field("newReaders", &D::NewReaders, "", "新注册用户数"),
                      Field("signIns", &D::SignIns, "", "签到次数"),
                      Field("purchases", &D::Purchases, "", "章节购买数"),
                      Field("pointsSpent", &D::PointsSpent, "", "消费积分"),
                      Field("pointsBySignIn", &D::PointsBySignIn, "", "签到获得积分"),
                      Field("pointsByAds", &D::PointsByAds, "", "广告获得积分"),
                      Field("readersReading", &D::ReadersReading, "", "上报阅读进度的用户数")};
  }
};

// A book among the most bought.
struct DashboardBook {
  std::int64_t BookId = 0;
  std::string Title;  // empty once the book is deleted
  std::int64_t Purchases = 0;
  std::int64_t Points = 0;

  static auto Fields() {
    using fw::Field;
    using B = DashboardBook;
    return std::tuple{
        Field("bookId", &B::BookId, "", "书籍ID"), Field("title", &B::Title, "", "书名"),
        Field("purchases", &B::Purchases, "", "购买数"), Field("points", &B::Points, "", "积分")};
  }
};

struct DashboardIn {
  std::int64_t Days = 7;  // 7, 30 or 90
};

struct DashboardOut {
  std::int64_t Days = 0;
  std::string From;                 // the first day, "YYYY-MM-DD"
  std::string To;                   // today, in the sign-in zone
  std::string Zone;                 // the zone's offset, "+HH:MM"
  std::string ComputedAt;           // when these figures were read (UTC)
  std::vector<DashboardDay> Daily;  // every day from From to To, oldest first
  std::vector<DashboardBook> TopBooks7;
  std::vector<DashboardBook> TopBooks30;
};

// An author's purchases of one day.
struct AuthorDay {
  std::string Day;
  std::int64_t Purchases = 0;
  std::int64_t Points = 0;

  static auto Fields() {
    using fw::Field;
    using A = AuthorDay;
    return std::tuple{Field("day", &A::Day, "", "日期（签到时区）"),
                      Field("purchases", &A::Purchases, "", "章节购买数"),
                      Field("points", &A::Points, "", "积分")};
  }
};

// One own book's figures.
struct AuthorBookFigures {
  std::int64_t BookId = 0;
  std::string Title;
  std::int64_t ChaptersCount = 0;
  std::int64_t Purchases = 0;
  std::int64_t PointsEarned = 0;  // points readers spent on the book's chapters
  std::int64_t Shelved = 0;       // readers with the book on their shelf
  std::optional<std::string> CreatedAt{};

  static auto Fields() {
    using fw::Field;
    using A = AuthorBookFigures;
    return std::tuple{Field("bookId", &A::BookId, "", "书籍ID"),
                      Field("title", &A::Title, "", "书名"),
                      Field("chaptersCount", &A::ChaptersCount, "", "章节数"),
                      Field("purchases", &A::Purchases, "", "章节购买数"),
                      Field("pointsEarned", &A::PointsEarned, "", "读者为其章节花费的积分"),
                      Field("shelved", &A::Shelved, "", "加入书架的读者数"),
                      Field("createdAt", &A::CreatedAt, "", "创建时间")};
  }
};

struct AuthorFiguresIn {
  Caller Requester;           // who calls, from the token
  std::int64_t AuthorId = 0;  // administrators name the author; an author's own is used otherwise
  std::int64_t Page = 0;
  std::int64_t Size = 0;
  std::int64_t Days = 30;  // the daily purchases of the last 7, 30 or 90 days
};

struct AuthorFiguresOut {
  std::int64_t AuthorId = 0;
  std::string PenName;
  std::int64_t Followers = 0;
  std::int64_t Books = 0;      // live books
  std::int64_t Purchases = 0;  // of all live books
  std::int64_t PointsEarned = 0;
  std::int64_t Shelved = 0;
  std::vector<AuthorDay> Daily;  // every day of the range, oldest first
  std::int64_t Total = 0;        // live books, for the paged list
  std::vector<AuthorBookFigures> List;
};

}  // namespace model

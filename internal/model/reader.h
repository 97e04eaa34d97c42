// Readers as the back office reads them: the list, one reader's points ledger and purchases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/table/user_chapter_purchases.h"
#include "internal/model/table/user_points_logs.h"
#include "internal/model/table/users.h"

namespace model {

// A reader of the back-office list; the author fields come from the reader's live author row
// (0 and empty when there is none).
struct ReaderItem {
  std::int64_t Id = 0;
  std::string Username;
  std::string Email;
  std::uint64_t Points = 0;
  // Kept as text in an optional, so a missing time stays distinct from an empty string.
  std::optional<std::string> CreatedAt{};
  // Narrower than AuthorId != 0: a reader whose author row is pending (status 2) has an AuthorId,
  // yet this stays false.
  bool IsAuthor = false;          // an author row with status 1
  std::int64_t AuthorId = 0;      // the live author row, 0 for none
  std::int64_t AuthorStatus = 0;  // its status, 0 for none
  std::string PenName;

  // Names the four author members too, although Columns() does not read them. They have to be
  // filled before the record is handed out; left alone they hold false, 0, 0 and an empty name,
  // which looks exactly like a reader who is no author.
  static auto Fields() {
    using fw::Field;
    using R = ReaderItem;
    return std::tuple{Field("id", &R::Id, "", "用户ID"),
                      Field("username", &R::Username, "", "用户名"),
                      Field("email", &R::Email, "", "邮箱"),
                      Field("points", &R::Points, "", "积分余额"),
                      Field("createdAt", &R::CreatedAt, "", "注册时间"),
                      Field("isAuthor", &R::IsAuthor, "", "是否为已通过的作者"),
                      Field("authorId", &R::AuthorId, "", "作者ID，0 为不是作者"),
                      Field("authorStatus", &R::AuthorStatus, "",
                            "作者状态：0 无，1 正常，2 待审核/停用，3 已驳回"),
                      Field("penName", &R::PenName, "", "笔名")};
  }
  // Binds columns of the users table alone, since a record's columns must belong to its one table.
  // The author members therefore need a step of their own after the row is read.
  static auto Columns() {
    using fw::db::Col;
    using R = ReaderItem;
    return std::tuple{Col(UsersColumns::Id, &R::Id), Col(UsersColumns::Username, &R::Username),
                      Col(UsersColumns::Email, &R::Email), Col(UsersColumns::Points, &R::Points),
                      Col(UsersColumns::CreatedAt, &R::CreatedAt)};
  }
};

// One row of a reader's points ledger.
struct PointsLogItem {
  std::int64_t Id = 0;
  std::int64_t ChangeType = 0;
  // Signed, unlike ReaderItem::Points: spending 30 points is ChangeType 1 with -30 here, gaining
  // 10 is ChangeType 2 with 10.
  std::int64_t PointsChange = 0;
  std::int64_t RelatedOrderId = 0;
  std::string Description;
  std::optional<std::string> CreatedAt{};

  static auto Fields() {
    using fw::Field;
    using P = PointsLogItem;
    return std::tuple{Field("id", &P::Id, "", "流水ID"),
                      Field("changeType", &P::ChangeType, "", "类型：1 消费，2 获得"),
                      Field("pointsChange", &P::PointsChange, "", "积分变化，消费为负"),
                      Field("relatedOrderId", &P::RelatedOrderId, "", "关联记录ID"),
                      Field("description", &P::Description, "", "说明"),
                      Field("createdAt", &P::CreatedAt, "", "时间")};
  }
  // Each member has its column here, so a row is complete as read. The record carries no reader
  // id, so the query itself has to restrict the rows to one reader.
  static auto Columns() {
    using fw::db::Col;
    using P = PointsLogItem;
    using C = UserPointsLogsColumns;
    return std::tuple{Col(C::Id, &P::Id),
                      Col(C::ChangeType, &P::ChangeType),
                      Col(C::PointsChange, &P::PointsChange),
                      Col(C::RelatedOrderId, &P::RelatedOrderId),
                      Col(C::Description, &P::Description),
                      Col(C::CreatedAt, &P::CreatedAt)};
  }
};

// One chapter a reader bought, with the titles of the chapter and its book (empty once
// deleted).
struct PurchaseItem {
  std::int64_t Id = 0;
  std::int64_t BookId = 0;
  // Has no entry in Columns(), so it stays empty until filled separately; when it is empty, BookId
  // still tells which book the purchase belongs to.
  std::string BookTitle;
  std::int64_t ChapterId = 0;
  std::string ChapterTitle;
  std::int64_t PointsUsed = 0;
  std::optional<std::string> PurchaseTime{};

  static auto Fields() {
    using fw::Field;
    using P = PurchaseItem;
    return std::tuple{Field("id", &P::Id, "", "购买记录ID"),
                      Field("bookId", &P::BookId, "", "书籍ID"),
                      Field("bookTitle", &P::BookTitle, "", "书名"),
                      Field("chapterId", &P::ChapterId, "", "章节ID"),
                      Field("chapterTitle", &P::ChapterTitle, "", "章节标题"),
                      Field("pointsUsed", &P::PointsUsed, "", "花费积分"),
                      Field("purchaseTime", &P::PurchaseTime, "", "购买时间")};
  }
  // Reads five of the seven members from the purchase row. BookId and ChapterId must stay among
  // them, as they are the keys by which the two titles can be found.
  static auto Columns() {
    using fw::db::Col;
    using P = PurchaseItem;
    using C = UserChapterPurchasesColumns;
    return std::tuple{Col(C::Id, &P::Id), Col(C::BookId, &P::BookId),
                      Col(C::ChapterId, &P::ChapterId), Col(C::PointsUsed, &P::PointsUsed),
                      Col(C::PurchaseTime, &P::PurchaseTime)};
  }
};

}  // namespace model

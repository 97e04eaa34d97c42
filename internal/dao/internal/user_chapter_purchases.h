// Column names and description of the table `user_chapter_purchases`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `user_chapter_purchases`, in column order, holding the column name.
struct UserChapterPurchasesColumns {
  std::string Id;
  std::string UserId;
  std::string BookId;
  std::string ChapterId;
  std::string PointsUsed;
  std::string PurchaseTime;
};

inline const UserChapterPurchasesColumns kUserChapterPurchasesColumns{
    .Id = "id",
    .UserId = "user_id",
    .BookId = "book_id",
    .ChapterId = "chapter_id",
    .PointsUsed = "points_used",
    .PurchaseTime = "purchase_time",
};

inline fw::db::Table UserChapterPurchasesTable() {
  return fw::db::Table{
      .name = "user_chapter_purchases",
      .group = "default",
      .columns = {"id", "user_id", "book_id", "chapter_id", "points_used", "purchase_time"}};
}

}  // namespace dao::internal

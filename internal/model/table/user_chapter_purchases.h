// The table `user_chapter_purchases`: its one declaration, from which its column-name record, do
// record, full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_USER_CHAPTER_PURCHASES(COLUMN) \
  COLUMN(Id, "id", Int)                              \
  COLUMN(UserId, "user_id", Int)                     \
  COLUMN(BookId, "book_id", Int)                     \
  COLUMN(ChapterId, "chapter_id", Int)               \
  COLUMN(PointsUsed, "points_used", Int)             \
  COLUMN(PurchaseTime, "purchase_time", DateTime)

namespace model {

FW_DB_TABLE(UserChapterPurchases, "user_chapter_purchases", BRIMLET_TABLE_USER_CHAPTER_PURCHASES)

}  // namespace model

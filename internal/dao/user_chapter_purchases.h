// Access object of the table `user_chapter_purchases`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/user_chapter_purchases.h"

namespace dao {

class UserChapterPurchasesDao : public fw::db::Dao {
 public:
  UserChapterPurchasesDao() : fw::db::Dao(internal::UserChapterPurchasesTable()) {}
  [[nodiscard]] const internal::UserChapterPurchasesColumns& Columns() const {
    return internal::kUserChapterPurchasesColumns;
  }
};

// The shared access object of `user_chapter_purchases`.
inline const UserChapterPurchasesDao UserChapterPurchases;

}  // namespace dao

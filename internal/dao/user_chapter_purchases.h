// Access object of the table `user_chapter_purchases`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/user_chapter_purchases.h"

namespace dao {

class UserChapterPurchasesDao : public fw::db::Dao {
 public:
  UserChapterPurchasesDao() : fw::db::Dao(model::UserChapterPurchasesTable()) {}
  [[nodiscard]] const model::UserChapterPurchasesColumns& Columns() const {
    return model::kUserChapterPurchasesColumns;
  }
};

// The shared access object of `user_chapter_purchases`.
inline const UserChapterPurchasesDao UserChapterPurchases;

}  // namespace dao

// Access object of the table `user_read_history`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/user_read_history.h"

namespace dao {

class UserReadHistoryDao : public fw::db::Dao {
 public:
  UserReadHistoryDao() : fw::db::Dao(model::UserReadHistoryTable()) {}
  [[nodiscard]] const model::UserReadHistoryColumns& Columns() const {
    return model::kUserReadHistoryColumns;
  }
};

// The shared access object of `user_read_history`.
inline const UserReadHistoryDao UserReadHistory;

}  // namespace dao

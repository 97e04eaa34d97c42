// Access object of the table `user_points`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/user_points.h"

namespace dao {

class UserPointsDao : public fw::db::Dao {
 public:
  UserPointsDao() : fw::db::Dao(internal::UserPointsTable()) {}
  [[nodiscard]] const internal::UserPointsColumns& Columns() const {
    return internal::kUserPointsColumns;
  }
};

// The shared access object of `user_points`.
inline const UserPointsDao UserPoints;

}  // namespace dao

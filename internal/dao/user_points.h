// Access object of the table `user_points`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/user_points.h"

namespace dao {

class UserPointsDao : public fw::db::Dao {
 public:
  UserPointsDao() : fw::db::Dao(model::UserPointsTable()) {}
  [[nodiscard]] const model::UserPointsColumns& Columns() const {
    return model::kUserPointsColumns;
  }
};

// The shared access object of `user_points`.
inline const UserPointsDao UserPoints;

}  // namespace dao

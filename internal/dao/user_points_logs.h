// Access object of the table `user_points_logs`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/user_points_logs.h"

namespace dao {

class UserPointsLogsDao : public fw::db::Dao {
 public:
  UserPointsLogsDao() : fw::db::Dao(model::UserPointsLogsTable()) {}
  [[nodiscard]] const model::UserPointsLogsColumns& Columns() const {
    return model::kUserPointsLogsColumns;
  }
};

// The shared access object of `user_points_logs`.
inline const UserPointsLogsDao UserPointsLogs;

}  // namespace dao

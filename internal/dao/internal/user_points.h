// Column names and description of the table `user_points`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `user_points`, in column order, holding the column name.
struct UserPointsColumns {
  std::string Id;
  std::string UserId;
  std::string PointsBalance;
  std::string UpdatedAt;
};

inline const UserPointsColumns kUserPointsColumns{
    .Id = "id",
    .UserId = "user_id",
    .PointsBalance = "points_balance",
    .UpdatedAt = "updated_at",
};

inline fw::db::Table UserPointsTable() {
  return fw::db::Table{.name = "user_points",
                       .group = "default",
                       .columns = {"id", "user_id", "points_balance", "updated_at"}};
}

}  // namespace dao::internal

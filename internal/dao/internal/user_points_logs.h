// Column names and description of the table `user_points_logs`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `user_points_logs`, in column order, holding the column name.
struct UserPointsLogsColumns {
  std::string Id;
  std::string UserId;
  std::string ChangeType;
  std::string PointsChange;
  std::string RelatedOrderId;
  std::string Description;
  std::string CreatedAt;
};

inline const UserPointsLogsColumns kUserPointsLogsColumns{
    .Id = "id",
    .UserId = "user_id",
    .ChangeType = "change_type",
    .PointsChange = "points_change",
    .RelatedOrderId = "related_order_id",
    .Description = "description",
    .CreatedAt = "created_at",
};

inline fw::db::Table UserPointsLogsTable() {
  return fw::db::Table{.name = "user_points_logs",
                       .group = "default",
                       .columns = {"id", "user_id", "change_type", "points_change",
                                   "related_order_id", "description", "created_at"}};
}

}  // namespace dao::internal

// Column names and description of the table `task_logs`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `task_logs`, in column order, holding the column name.
struct TaskLogsColumns {
  std::string Id;
  std::string TaskId;
  std::string UserId;
  std::string RewardPoints;
  std::string ActionTime;
  std::string Status;
  std::string Extra;
  std::string CreatedAt;
};

inline const TaskLogsColumns kTaskLogsColumns{
    .Id = "id",
    .TaskId = "task_id",
    .UserId = "user_id",
    .RewardPoints = "reward_points",
    .ActionTime = "action_time",
    .Status = "status",
    .Extra = "extra",
    .CreatedAt = "created_at",
};

inline fw::db::Table TaskLogsTable() {
  return fw::db::Table{.name = "task_logs",
                       .group = "default",
                       .columns = {"id", "task_id", "user_id", "reward_points", "action_time",
                                   "status", "extra", "created_at"}};
}

}  // namespace dao::internal

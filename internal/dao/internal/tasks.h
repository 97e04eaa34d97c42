// Column names and description of the table `tasks`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `tasks`, in column order, holding the column name.
struct TasksColumns {
  std::string Id;
  std::string TaskType;
  std::string Title;
  std::string Description;
  std::string RewardPoints;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
};

inline const TasksColumns kTasksColumns{
    .Id = "id",
    .TaskType = "task_type",
    .Title = "title",
    .Description = "description",
    .RewardPoints = "reward_points",
    .Status = "status",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table TasksTable() {
  return fw::db::Table{.name = "tasks",
                       .group = "default",
                       .columns = {"id", "task_type", "title", "description", "reward_points",
                                   "status", "created_at", "updated_at", "deleted_at"}};
}

}  // namespace dao::internal

// Column names and description of the table `task_types`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `task_types`, in column order, holding the column name.
struct TaskTypesColumns {
  std::string Id;
  std::string Name;
  std::string Description;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
};

inline const TaskTypesColumns kTaskTypesColumns{
    .Id = "id",
    .Name = "name",
    .Description = "description",
    .Status = "status",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
};

inline fw::db::Table TaskTypesTable() {
  return fw::db::Table{
      .name = "task_types",
      .group = "default",
      .columns = {"id", "name", "description", "status", "created_at", "updated_at"}};
}

}  // namespace dao::internal

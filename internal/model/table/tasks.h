// The table `tasks`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_TASKS(COLUMN)           \
  COLUMN(Id, "id", Int)                       \
  COLUMN(TaskType, "task_type", Uint)         \
  COLUMN(Title, "title", Text)                \
  COLUMN(Description, "description", Text)    \
  COLUMN(RewardPoints, "reward_points", Uint) \
  COLUMN(Status, "status", Int)               \
  COLUMN(CreatedAt, "created_at", DateTime)   \
  COLUMN(UpdatedAt, "updated_at", DateTime)   \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(Tasks, "tasks", BRIMLET_TABLE_TASKS)

}  // namespace model

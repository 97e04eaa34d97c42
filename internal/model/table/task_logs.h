// The table `task_logs`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_TASK_LOGS(COLUMN)       \
  COLUMN(Id, "id", Int)                       \
  COLUMN(TaskId, "task_id", Int)              \
  COLUMN(UserId, "user_id", Int)              \
  COLUMN(RewardPoints, "reward_points", Uint) \
  COLUMN(ActionTime, "action_time", DateTime) \
  COLUMN(Status, "status", Int)               \
  COLUMN(Extra, "extra", Text)                \
  COLUMN(CreatedAt, "created_at", DateTime)

namespace model {

FW_DB_TABLE(TaskLogs, "task_logs", BRIMLET_TABLE_TASK_LOGS)

}  // namespace model

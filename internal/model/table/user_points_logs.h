// The table `user_points_logs`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_USER_POINTS_LOGS(COLUMN)    \
  COLUMN(Id, "id", Int)                           \
  COLUMN(UserId, "user_id", Int)                  \
  COLUMN(ChangeType, "change_type", Int)          \
  COLUMN(PointsChange, "points_change", Int)      \
  COLUMN(RelatedOrderId, "related_order_id", Int) \
  COLUMN(Description, "description", Text)        \
  COLUMN(CreatedAt, "created_at", DateTime)

namespace model {

FW_DB_TABLE(UserPointsLogs, "user_points_logs", BRIMLET_TABLE_USER_POINTS_LOGS)

}  // namespace model

// The table `user_points`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_USER_POINTS(COLUMN)       \
  COLUMN(Id, "id", Int)                         \
  COLUMN(UserId, "user_id", Int)                \
  COLUMN(PointsBalance, "points_balance", Uint) \
  COLUMN(UpdatedAt, "updated_at", DateTime)

namespace model {

FW_DB_TABLE(UserPoints, "user_points", BRIMLET_TABLE_USER_POINTS)

}  // namespace model

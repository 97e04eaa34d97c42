// The table `authors`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_AUTHORS(COLUMN)          \
  COLUMN(Id, "id", Int)                        \
  COLUMN(UserId, "user_id", Int)               \
  COLUMN(PenName, "pen_name", Text)            \
  COLUMN(Bio, "bio", Text)                     \
  COLUMN(FollowerCount, "follower_count", Int) \
  COLUMN(Status, "status", Int)                \
  COLUMN(CreatedAt, "created_at", DateTime)    \
  COLUMN(UpdatedAt, "updated_at", DateTime)    \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(Authors, "authors", BRIMLET_TABLE_AUTHORS)

}  // namespace model

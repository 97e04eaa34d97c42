// The table `feedbacks`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_FEEDBACKS(COLUMN)     \
  COLUMN(Id, "id", Int)                     \
  COLUMN(UserId, "user_id", Int)            \
  COLUMN(Content, "content", Text)          \
  COLUMN(Status, "status", Int)             \
  COLUMN(CreatedAt, "created_at", DateTime) \
  COLUMN(UpdatedAt, "updated_at", DateTime)

namespace model {

FW_DB_TABLE(Feedbacks, "feedbacks", BRIMLET_TABLE_FEEDBACKS)

}  // namespace model

// The table `task_types`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_TASK_TYPES(COLUMN)    \
  COLUMN(Id, "id", Int)                     \
  COLUMN(Name, "name", Text)                \
  COLUMN(Description, "description", Text)  \
  COLUMN(Status, "status", Int)             \
  COLUMN(CreatedAt, "created_at", DateTime) \
  COLUMN(UpdatedAt, "updated_at", DateTime)

namespace model {

FW_DB_TABLE(TaskTypes, "task_types", BRIMLET_TABLE_TASK_TYPES)

}  // namespace model

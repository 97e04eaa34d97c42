// The table `tags`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_TAGS(COLUMN)          \
  COLUMN(Id, "id", Int)                     \
  COLUMN(Name, "name", Text)                \
  COLUMN(Type, "type", Int)                 \
  COLUMN(CreatedAt, "created_at", DateTime) \
  COLUMN(UpdatedAt, "updated_at", DateTime) \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(Tags, "tags", BRIMLET_TABLE_TAGS)

}  // namespace model

// The table `categories`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_CATEGORIES(COLUMN)    \
  COLUMN(Id, "id", Int)                     \
  COLUMN(Name, "name", Text)                \
  COLUMN(CreatedAt, "created_at", DateTime) \
  COLUMN(UpdatedAt, "updated_at", DateTime) \
  COLUMN(DeletedAt, "deleted_at", DateTime) \
  COLUMN(Channel, "channel", Int)

namespace model {

FW_DB_TABLE(Categories, "categories", BRIMLET_TABLE_CATEGORIES)

}  // namespace model

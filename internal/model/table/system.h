// The table `system`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_SYSTEM(COLUMN) \
  COLUMN(Key, "key", Text)           \
  COLUMN(Value, "value", Text)

namespace model {

FW_DB_TABLE(System, "system", BRIMLET_TABLE_SYSTEM)

}  // namespace model

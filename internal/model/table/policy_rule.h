// The table `policy_rule`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_POLICY_RULE(COLUMN) \
  COLUMN(Id, "id", Int)                   \
  COLUMN(PType, "p_type", Text)           \
  COLUMN(V0, "v0", Text)                  \
  COLUMN(V1, "v1", Text)                  \
  COLUMN(V2, "v2", Text)                  \
  COLUMN(V3, "v3", Text)                  \
  COLUMN(V4, "v4", Text)                  \
  COLUMN(V5, "v5", Text)

namespace model {

FW_DB_TABLE(PolicyRule, "policy_rule", BRIMLET_TABLE_POLICY_RULE)

}  // namespace model

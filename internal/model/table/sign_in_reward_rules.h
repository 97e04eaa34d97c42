// The table `sign_in_reward_rules`: its one declaration, from which its column-name record, do
// record, full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_SIGN_IN_REWARD_RULES(COLUMN) \
  COLUMN(Id, "id", Int)                            \
  COLUMN(RuleName, "rule_name", Text)              \
  COLUMN(CycleDays, "cycle_days", Int)             \
  COLUMN(StartDate, "start_date", DateTime)        \
  COLUMN(EndDate, "end_date", DateTime)            \
  COLUMN(Status, "status", Int)                    \
  COLUMN(CreatedAt, "created_at", DateTime)        \
  COLUMN(UpdatedAt, "updated_at", DateTime)        \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(SignInRewardRules, "sign_in_reward_rules", BRIMLET_TABLE_SIGN_IN_REWARD_RULES)

}  // namespace model

// The table `sign_in_reward_details`: its one declaration, from which its column-name record, do
// record, full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_SIGN_IN_REWARD_DETAILS(COLUMN) \
  COLUMN(Id, "id", Int)                              \
  COLUMN(RuleId, "rule_id", Int)                     \
  COLUMN(DayNumber, "day_number", Int)               \
  COLUMN(RewardType, "reward_type", Int)             \
  COLUMN(Quantity, "quantity", Int)                  \
  COLUMN(Status, "status", Int)                      \
  COLUMN(CreatedAt, "created_at", DateTime)          \
  COLUMN(UpdatedAt, "updated_at", DateTime)          \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(SignInRewardDetails, "sign_in_reward_details", BRIMLET_TABLE_SIGN_IN_REWARD_DETAILS)

}  // namespace model

// The table `user_sign_in_logs`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_USER_SIGN_IN_LOGS(COLUMN)   \
  COLUMN(Id, "id", Int)                           \
  COLUMN(UserId, "user_id", Int)                  \
  COLUMN(RuleId, "rule_id", Int)                  \
  COLUMN(RewardDetailId, "reward_detail_id", Int) \
  COLUMN(SignInDate, "sign_in_date", DateTime)    \
  COLUMN(Quantity, "quantity", Int)               \
  COLUMN(Status, "status", Int)                   \
  COLUMN(CreatedAt, "created_at", DateTime)       \
  COLUMN(UpdatedAt, "updated_at", DateTime)       \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(UserSignInLogs, "user_sign_in_logs", BRIMLET_TABLE_USER_SIGN_IN_LOGS)

}  // namespace model

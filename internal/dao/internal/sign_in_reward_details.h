// Column names and description of the table `sign_in_reward_details`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `sign_in_reward_details`, in column order, holding the column name.
struct SignInRewardDetailsColumns {
  std::string Id;
  std::string RuleId;
  std::string DayNumber;
  std::string RewardType;
  std::string Quantity;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
};

inline const SignInRewardDetailsColumns kSignInRewardDetailsColumns{
    .Id = "id",
    .RuleId = "rule_id",
    .DayNumber = "day_number",
    .RewardType = "reward_type",
    .Quantity = "quantity",
    .Status = "status",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table SignInRewardDetailsTable() {
  return fw::db::Table{.name = "sign_in_reward_details",
                       .group = "default",
                       .columns = {"id", "rule_id", "day_number", "reward_type", "quantity",
                                   "status", "created_at", "updated_at", "deleted_at"}};
}

}  // namespace dao::internal

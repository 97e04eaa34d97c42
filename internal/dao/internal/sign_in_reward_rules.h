// Column names and description of the table `sign_in_reward_rules`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `sign_in_reward_rules`, in column order, holding the column name.
struct SignInRewardRulesColumns {
  std::string Id;
  std::string RuleName;
  std::string CycleDays;
  std::string StartDate;
  std::string EndDate;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
};

inline const SignInRewardRulesColumns kSignInRewardRulesColumns{
    .Id = "id",
    .RuleName = "rule_name",
    .CycleDays = "cycle_days",
    .StartDate = "start_date",
    .EndDate = "end_date",
    .Status = "status",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table SignInRewardRulesTable() {
  return fw::db::Table{.name = "sign_in_reward_rules",
                       .group = "default",
                       .columns = {"id", "rule_name", "cycle_days", "start_date", "end_date",
                                   "status", "created_at", "updated_at", "deleted_at"}};
}

}  // namespace dao::internal

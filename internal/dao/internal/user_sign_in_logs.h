// Column names and description of the table `user_sign_in_logs`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `user_sign_in_logs`, in column order, holding the column name.
struct UserSignInLogsColumns {
  std::string Id;
  std::string UserId;
  std::string RuleId;
  std::string RewardDetailId;
  std::string SignInDate;
  std::string Quantity;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
};

inline const UserSignInLogsColumns kUserSignInLogsColumns{
    .Id = "id",
    .UserId = "user_id",
    .RuleId = "rule_id",
    .RewardDetailId = "reward_detail_id",
    .SignInDate = "sign_in_date",
    .Quantity = "quantity",
    .Status = "status",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table UserSignInLogsTable() {
  return fw::db::Table{.name = "user_sign_in_logs",
                       .group = "default",
                       .columns = {"id", "user_id", "rule_id", "reward_detail_id", "sign_in_date",
                                   "quantity", "status", "created_at", "updated_at", "deleted_at"}};
}

}  // namespace dao::internal

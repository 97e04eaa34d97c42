// The do record of `user_sign_in_logs`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct UserSignInLogs {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::int64_t> RuleId{};
  std::optional<std::int64_t> RewardDetailId{};
  std::optional<std::string> SignInDate{};
  std::optional<std::int64_t> Quantity{};
  std::optional<std::int64_t> Status{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &UserSignInLogs::Id),
                      fw::db::Col("user_id", &UserSignInLogs::UserId),
                      fw::db::Col("rule_id", &UserSignInLogs::RuleId),
                      fw::db::Col("reward_detail_id", &UserSignInLogs::RewardDetailId),
                      fw::db::Col("sign_in_date", &UserSignInLogs::SignInDate),
                      fw::db::Col("quantity", &UserSignInLogs::Quantity),
                      fw::db::Col("status", &UserSignInLogs::Status),
                      fw::db::Col("created_at", &UserSignInLogs::CreatedAt),
                      fw::db::Col("updated_at", &UserSignInLogs::UpdatedAt),
                      fw::db::Col("deleted_at", &UserSignInLogs::DeletedAt)};
  }
};

}  // namespace model::do_

// The do record of `sign_in_reward_rules`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct SignInRewardRules {
  std::optional<std::int64_t> Id{};
  std::optional<std::string> RuleName{};
  std::optional<std::int64_t> CycleDays{};
  std::optional<std::string> StartDate{};
  std::optional<std::string> EndDate{};
  std::optional<std::int64_t> Status{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &SignInRewardRules::Id),
                      fw::db::Col("rule_name", &SignInRewardRules::RuleName),
                      fw::db::Col("cycle_days", &SignInRewardRules::CycleDays),
                      fw::db::Col("start_date", &SignInRewardRules::StartDate),
                      fw::db::Col("end_date", &SignInRewardRules::EndDate),
                      fw::db::Col("status", &SignInRewardRules::Status),
                      fw::db::Col("created_at", &SignInRewardRules::CreatedAt),
                      fw::db::Col("updated_at", &SignInRewardRules::UpdatedAt),
                      fw::db::Col("deleted_at", &SignInRewardRules::DeletedAt)};
  }
};

}  // namespace model::do_

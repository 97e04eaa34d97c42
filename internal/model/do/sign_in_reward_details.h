// The do record of `sign_in_reward_details`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct SignInRewardDetails {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> RuleId{};
  std::optional<std::int64_t> DayNumber{};
  std::optional<std::int64_t> RewardType{};
  std::optional<std::int64_t> Quantity{};
  std::optional<std::int64_t> Status{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &SignInRewardDetails::Id),
                      fw::db::Col("rule_id", &SignInRewardDetails::RuleId),
                      fw::db::Col("day_number", &SignInRewardDetails::DayNumber),
                      fw::db::Col("reward_type", &SignInRewardDetails::RewardType),
                      fw::db::Col("quantity", &SignInRewardDetails::Quantity),
                      fw::db::Col("status", &SignInRewardDetails::Status),
                      fw::db::Col("created_at", &SignInRewardDetails::CreatedAt),
                      fw::db::Col("updated_at", &SignInRewardDetails::UpdatedAt),
                      fw::db::Col("deleted_at", &SignInRewardDetails::DeletedAt)};
  }
};

}  // namespace model::do_

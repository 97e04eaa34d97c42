// The do record of `user_points_logs`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct UserPointsLogs {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::int64_t> ChangeType{};
  std::optional<std::int64_t> PointsChange{};
  std::optional<std::int64_t> RelatedOrderId{};
  std::optional<std::string> Description{};
  std::optional<std::string> CreatedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &UserPointsLogs::Id),
                      fw::db::Col("user_id", &UserPointsLogs::UserId),
                      fw::db::Col("change_type", &UserPointsLogs::ChangeType),
                      fw::db::Col("points_change", &UserPointsLogs::PointsChange),
                      fw::db::Col("related_order_id", &UserPointsLogs::RelatedOrderId),
                      fw::db::Col("description", &UserPointsLogs::Description),
                      fw::db::Col("created_at", &UserPointsLogs::CreatedAt)};
  }
};

}  // namespace model::do_

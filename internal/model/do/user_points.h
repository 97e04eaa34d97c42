// The do record of `user_points`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct UserPoints {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::uint64_t> PointsBalance{};
  std::optional<std::string> UpdatedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &UserPoints::Id),
                      fw::db::Col("user_id", &UserPoints::UserId),
                      fw::db::Col("points_balance", &UserPoints::PointsBalance),
                      fw::db::Col("updated_at", &UserPoints::UpdatedAt)};
  }
};

}  // namespace model::do_

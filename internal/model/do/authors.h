// The do record of `authors`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct Authors {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::string> PenName{};
  std::optional<std::string> Bio{};
  std::optional<std::int64_t> FollowerCount{};
  std::optional<std::int64_t> Status{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &Authors::Id),
                      fw::db::Col("user_id", &Authors::UserId),
                      fw::db::Col("pen_name", &Authors::PenName),
                      fw::db::Col("bio", &Authors::Bio),
                      fw::db::Col("follower_count", &Authors::FollowerCount),
                      fw::db::Col("status", &Authors::Status),
                      fw::db::Col("created_at", &Authors::CreatedAt),
                      fw::db::Col("updated_at", &Authors::UpdatedAt),
                      fw::db::Col("deleted_at", &Authors::DeletedAt)};
  }
};

}  // namespace model::do_

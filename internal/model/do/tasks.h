// The do record of `tasks`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct Tasks {
  std::optional<std::int64_t> Id{};
  std::optional<std::uint64_t> TaskType{};
  std::optional<std::string> Title{};
  std::optional<std::string> Description{};
  std::optional<std::uint64_t> RewardPoints{};
  std::optional<std::int64_t> Status{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &Tasks::Id),
                      fw::db::Col("task_type", &Tasks::TaskType),
                      fw::db::Col("title", &Tasks::Title),
                      fw::db::Col("description", &Tasks::Description),
                      fw::db::Col("reward_points", &Tasks::RewardPoints),
                      fw::db::Col("status", &Tasks::Status),
                      fw::db::Col("created_at", &Tasks::CreatedAt),
                      fw::db::Col("updated_at", &Tasks::UpdatedAt),
                      fw::db::Col("deleted_at", &Tasks::DeletedAt)};
  }
};

}  // namespace model::do_

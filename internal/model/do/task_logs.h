// The do record of `task_logs`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct TaskLogs {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> TaskId{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::uint64_t> RewardPoints{};
  std::optional<std::string> ActionTime{};
  std::optional<std::int64_t> Status{};
  std::optional<std::string> Extra{};
  std::optional<std::string> CreatedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &TaskLogs::Id),
                      fw::db::Col("task_id", &TaskLogs::TaskId),
                      fw::db::Col("user_id", &TaskLogs::UserId),
                      fw::db::Col("reward_points", &TaskLogs::RewardPoints),
                      fw::db::Col("action_time", &TaskLogs::ActionTime),
                      fw::db::Col("status", &TaskLogs::Status),
                      fw::db::Col("extra", &TaskLogs::Extra),
                      fw::db::Col("created_at", &TaskLogs::CreatedAt)};
  }
};

}  // namespace model::do_

// The do record of `feedbacks`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct Feedbacks {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::string> Content{};
  std::optional<std::int64_t> Status{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &Feedbacks::Id),
                      fw::db::Col("user_id", &Feedbacks::UserId),
                      fw::db::Col("content", &Feedbacks::Content),
                      fw::db::Col("status", &Feedbacks::Status),
                      fw::db::Col("created_at", &Feedbacks::CreatedAt),
                      fw::db::Col("updated_at", &Feedbacks::UpdatedAt)};
  }
};

}  // namespace model::do_

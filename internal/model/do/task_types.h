// The do record of `task_types`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct TaskTypes {
  std::optional<std::int64_t> Id{};
  std::optional<std::string> Name{};
  std::optional<std::string> Description{};
  std::optional<std::int64_t> Status{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &TaskTypes::Id),
                      fw::db::Col("name", &TaskTypes::Name),
                      fw::db::Col("description", &TaskTypes::Description),
                      fw::db::Col("status", &TaskTypes::Status),
                      fw::db::Col("created_at", &TaskTypes::CreatedAt),
                      fw::db::Col("updated_at", &TaskTypes::UpdatedAt)};
  }
};

}  // namespace model::do_

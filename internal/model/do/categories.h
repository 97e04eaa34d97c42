// The do record of `categories`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct Categories {
  std::optional<std::int64_t> Id{};
  std::optional<std::string> Name{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};
  std::optional<std::int64_t> Channel{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &Categories::Id),
                      fw::db::Col("name", &Categories::Name),
                      fw::db::Col("created_at", &Categories::CreatedAt),
                      fw::db::Col("updated_at", &Categories::UpdatedAt),
                      fw::db::Col("deleted_at", &Categories::DeletedAt),
                      fw::db::Col("channel", &Categories::Channel)};
  }
};

}  // namespace model::do_

// The do record of `tags`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct Tags {
  std::optional<std::int64_t> Id{};
  std::optional<std::string> Name{};
  std::optional<std::int64_t> Type{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &Tags::Id),
                      fw::db::Col("name", &Tags::Name),
                      fw::db::Col("type", &Tags::Type),
                      fw::db::Col("created_at", &Tags::CreatedAt),
                      fw::db::Col("updated_at", &Tags::UpdatedAt),
                      fw::db::Col("deleted_at", &Tags::DeletedAt)};
  }
};

}  // namespace model::do_

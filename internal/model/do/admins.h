// The do record of `admins`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct Admins {
  std::optional<std::int64_t> Id{};
  std::optional<std::string> Username{};
  std::optional<std::string> PasswordHash{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &Admins::Id),
                      fw::db::Col("username", &Admins::Username),
                      fw::db::Col("password_hash", &Admins::PasswordHash),
                      fw::db::Col("created_at", &Admins::CreatedAt),
                      fw::db::Col("updated_at", &Admins::UpdatedAt),
                      fw::db::Col("deleted_at", &Admins::DeletedAt)};
  }
};

}  // namespace model::do_

// The full row of `admins`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::entity {

struct Admins {
  std::int64_t Id = 0;
  std::string Username{};
  std::string PasswordHash{};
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

}  // namespace model::entity

// The full row of `users`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::entity {

struct Users {
  std::int64_t Id = 0;
  std::string Username{};
  std::string PasswordHash{};
  std::string Avatar{};
  std::string Email{};
  std::uint64_t Points = 0;
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};
  std::string BackgroundUrl{};
  std::int64_t AttentionCount = 0;

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &Users::Id),
                      fw::db::Col("username", &Users::Username),
                      fw::db::Col("password_hash", &Users::PasswordHash),
                      fw::db::Col("avatar", &Users::Avatar),
                      fw::db::Col("email", &Users::Email),
                      fw::db::Col("points", &Users::Points),
                      fw::db::Col("created_at", &Users::CreatedAt),
                      fw::db::Col("updated_at", &Users::UpdatedAt),
                      fw::db::Col("deleted_at", &Users::DeletedAt),
                      fw::db::Col("background_url", &Users::BackgroundUrl),
                      fw::db::Col("attention_count", &Users::AttentionCount)};
  }
};

}  // namespace model::entity

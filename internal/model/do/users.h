// The do record of `users`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct Users {
  std::optional<std::int64_t> Id{};
  std::optional<std::string> Username{};
  std::optional<std::string> PasswordHash{};
  std::optional<std::string> Avatar{};
  std::optional<std::string> Email{};
  std::optional<std::uint64_t> Points{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};
  std::optional<std::string> BackgroundUrl{};
  std::optional<std::int64_t> AttentionCount{};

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

}  // namespace model::do_

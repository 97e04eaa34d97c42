// The do record of `user_follow_authors`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct UserFollowAuthors {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::int64_t> AuthorId{};
  std::optional<std::string> FollowedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &UserFollowAuthors::Id),
                      fw::db::Col("user_id", &UserFollowAuthors::UserId),
                      fw::db::Col("author_id", &UserFollowAuthors::AuthorId),
                      fw::db::Col("followed_at", &UserFollowAuthors::FollowedAt)};
  }
};

}  // namespace model::do_

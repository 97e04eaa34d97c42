// Column names and description of the table `user_follow_authors`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `user_follow_authors`, in column order, holding the column name.
struct UserFollowAuthorsColumns {
  std::string Id;
  std::string UserId;
  std::string AuthorId;
  std::string FollowedAt;
};

inline const UserFollowAuthorsColumns kUserFollowAuthorsColumns{
    .Id = "id",
    .UserId = "user_id",
    .AuthorId = "author_id",
    .FollowedAt = "followed_at",
};

inline fw::db::Table UserFollowAuthorsTable() {
  return fw::db::Table{.name = "user_follow_authors",
                       .group = "default",
                       .columns = {"id", "user_id", "author_id", "followed_at"}};
}

}  // namespace dao::internal

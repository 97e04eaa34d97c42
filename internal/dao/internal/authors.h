// Column names and description of the table `authors`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `authors`, in column order, holding the column name.
struct AuthorsColumns {
  std::string Id;
  std::string UserId;
  std::string PenName;
  std::string Bio;
  std::string FollowerCount;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
};

inline const AuthorsColumns kAuthorsColumns{
    .Id = "id",
    .UserId = "user_id",
    .PenName = "pen_name",
    .Bio = "bio",
    .FollowerCount = "follower_count",
    .Status = "status",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table AuthorsTable() {
  return fw::db::Table{.name = "authors",
                       .group = "default",
                       .columns = {"id", "user_id", "pen_name", "bio", "follower_count", "status",
                                   "created_at", "updated_at", "deleted_at"}};
}

}  // namespace dao::internal

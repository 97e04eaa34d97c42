// Column names and description of the table `users`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `users`, in column order, holding the column name.
struct UsersColumns {
  std::string Id;
  std::string Username;
  std::string PasswordHash;
  std::string Avatar;
  std::string Email;
  std::string Points;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
  std::string BackgroundUrl;
  std::string AttentionCount;
};

inline const UsersColumns kUsersColumns{
    .Id = "id",
    .Username = "username",
    .PasswordHash = "password_hash",
    .Avatar = "avatar",
    .Email = "email",
    .Points = "points",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
    .BackgroundUrl = "background_url",
    .AttentionCount = "attention_count",
};

inline fw::db::Table UsersTable() {
  return fw::db::Table{
      .name = "users",
      .group = "default",
      .columns = {"id", "username", "password_hash", "avatar", "email", "points", "created_at",
                  "updated_at", "deleted_at", "background_url", "attention_count"}};
}

}  // namespace dao::internal

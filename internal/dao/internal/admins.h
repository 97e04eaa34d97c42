// Column names and description of the table `admins`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `admins`, in column order, holding the column name.
struct AdminsColumns {
  std::string Id;
  std::string Username;
  std::string PasswordHash;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
};

inline const AdminsColumns kAdminsColumns{
    .Id = "id",
    .Username = "username",
    .PasswordHash = "password_hash",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table AdminsTable() {
  return fw::db::Table{
      .name = "admins",
      .group = "default",
      .columns = {"id", "username", "password_hash", "created_at", "updated_at", "deleted_at"}};
}

}  // namespace dao::internal

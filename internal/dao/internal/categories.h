// Column names and description of the table `categories`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `categories`, in column order, holding the column name.
struct CategoriesColumns {
  std::string Id;
  std::string Name;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
  std::string Channel;
};

inline const CategoriesColumns kCategoriesColumns{
    .Id = "id",
    .Name = "name",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
    .Channel = "channel",
};

inline fw::db::Table CategoriesTable() {
  return fw::db::Table{
      .name = "categories",
      .group = "default",
      .columns = {"id", "name", "created_at", "updated_at", "deleted_at", "channel"}};
}

}  // namespace dao::internal

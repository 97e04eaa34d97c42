// Column names and description of the table `tags`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `tags`, in column order, holding the column name.
struct TagsColumns {
  std::string Id;
  std::string Name;
  std::string Type;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
};

inline const TagsColumns kTagsColumns{
    .Id = "id",
    .Name = "name",
    .Type = "type",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table TagsTable() {
  return fw::db::Table{.name = "tags",
                       .group = "default",
                       .columns = {"id", "name", "type", "created_at", "updated_at", "deleted_at"}};
}

}  // namespace dao::internal

// Column names and description of the table `user_read_records`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `user_read_records`, in column order, holding the column name.
struct UserReadRecordsColumns {
  std::string Id;
  std::string UserId;
  std::string BookId;
  std::string ChapterId;
  std::string Progress;
  std::string ReadAt;
  std::string CreatedAt;
  std::string UpdatedAt;
};

inline const UserReadRecordsColumns kUserReadRecordsColumns{
    .Id = "id",
    .UserId = "user_id",
    .BookId = "book_id",
    .ChapterId = "chapter_id",
    .Progress = "progress",
    .ReadAt = "read_at",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
};

inline fw::db::Table UserReadRecordsTable() {
  return fw::db::Table{.name = "user_read_records",
                       .group = "default",
                       .columns = {"id", "user_id", "book_id", "chapter_id", "progress", "read_at",
                                   "created_at", "updated_at"}};
}

}  // namespace dao::internal

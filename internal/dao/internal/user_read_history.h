// Column names and description of the table `user_read_history`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `user_read_history`, in column order, holding the column name.
struct UserReadHistoryColumns {
  std::string Id;
  std::string UserId;
  std::string BookId;
  std::string ChapterId;
  std::string ReadAt;
};

inline const UserReadHistoryColumns kUserReadHistoryColumns{
    .Id = "id",
    .UserId = "user_id",
    .BookId = "book_id",
    .ChapterId = "chapter_id",
    .ReadAt = "read_at",
};

inline fw::db::Table UserReadHistoryTable() {
  return fw::db::Table{.name = "user_read_history",
                       .group = "default",
                       .columns = {"id", "user_id", "book_id", "chapter_id", "read_at"}};
}

}  // namespace dao::internal

// Column names and description of the table `bookshelves`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `bookshelves`, in column order, holding the column name.
struct BookshelvesColumns {
  std::string Id;
  std::string UserId;
  std::string BookId;
  std::string AddedAt;
  std::string LastReadChapterId;
  std::string LastReadPercent;
  std::string LastReadAt;
  std::string ReadStatus;
};

inline const BookshelvesColumns kBookshelvesColumns{
    .Id = "id",
    .UserId = "user_id",
    .BookId = "book_id",
    .AddedAt = "added_at",
    .LastReadChapterId = "last_read_chapter_id",
    .LastReadPercent = "last_read_percent",
    .LastReadAt = "last_read_at",
    .ReadStatus = "read_status",
};

inline fw::db::Table BookshelvesTable() {
  return fw::db::Table{.name = "bookshelves",
                       .group = "default",
                       .columns = {"id", "user_id", "book_id", "added_at", "last_read_chapter_id",
                                   "last_read_percent", "last_read_at", "read_status"}};
}

}  // namespace dao::internal

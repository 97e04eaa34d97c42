// Column names and description of the table `book_ratings`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `book_ratings`, in column order, holding the column name.
struct BookRatingsColumns {
  std::string Id;
  std::string UserId;
  std::string BookId;
  std::string Score;
  std::string Comment;
  std::string CreatedAt;
};

inline const BookRatingsColumns kBookRatingsColumns{
    .Id = "id",
    .UserId = "user_id",
    .BookId = "book_id",
    .Score = "score",
    .Comment = "comment",
    .CreatedAt = "created_at",
};

inline fw::db::Table BookRatingsTable() {
  return fw::db::Table{.name = "book_ratings",
                       .group = "default",
                       .columns = {"id", "user_id", "book_id", "score", "comment", "created_at"}};
}

}  // namespace dao::internal

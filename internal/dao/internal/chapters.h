// Column names and description of the table `chapters`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `chapters`, in column order, holding the column name.
struct ChaptersColumns {
  std::string Id;
  std::string BookId;
  std::string Title;
  std::string Content;
  std::string WordCount;
  std::string Sort;
  std::string IsLocked;
  std::string RequiredScore;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
};

inline const ChaptersColumns kChaptersColumns{
    .Id = "id",
    .BookId = "book_id",
    .Title = "title",
    .Content = "content",
    .WordCount = "word_count",
    .Sort = "sort",
    .IsLocked = "is_locked",
    .RequiredScore = "required_score",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table ChaptersTable() {
  return fw::db::Table{
      .name = "chapters",
      .group = "default",
      .columns = {"id", "book_id", "title", "content", "word_count", "sort", "is_locked",
                  "required_score", "created_at", "updated_at", "deleted_at"}};
}

}  // namespace dao::internal

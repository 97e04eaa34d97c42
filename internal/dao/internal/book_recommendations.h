// Column names and description of the table `book_recommendations`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `book_recommendations`, in column order, holding the column name.
struct BookRecommendationsColumns {
  std::string Id;
  std::string BookId;
  std::string Type;
  std::string CoverUrl;
  std::string SortOrder;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
};

inline const BookRecommendationsColumns kBookRecommendationsColumns{
    .Id = "id",
    .BookId = "book_id",
    .Type = "type",
    .CoverUrl = "cover_url",
    .SortOrder = "sort_order",
    .Status = "status",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table BookRecommendationsTable() {
  return fw::db::Table{.name = "book_recommendations",
                       .group = "default",
                       .columns = {"id", "book_id", "type", "cover_url", "sort_order", "status",
                                   "created_at", "updated_at", "deleted_at"}};
}

}  // namespace dao::internal

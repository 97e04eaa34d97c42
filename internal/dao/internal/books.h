// Column names and description of the table `books`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `books`, in column order, holding the column name.
struct BooksColumns {
  std::string Id;
  std::string AuthorId;
  std::string CategoryId;
  std::string Title;
  std::string CoverUrl;
  std::string Description;
  std::string Status;
  std::string WordsCount;
  std::string ChaptersCount;
  std::string Rating;
  std::string ReadCount;
  std::string CurrentReaders;
  std::string Tags;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
  // The flag columns and `language` come after the timestamps, so `deleted_at` is not the last
  // column here.
  std::string IsRecommended;
  std::string IsFeatured;
  std::string IsHot;
  std::string Language;
};

// Designated initializers have to follow the declaration order of the struct. A field left out
// would still compile and hold an empty string, so a new column needs its line here as well.
inline const BooksColumns kBooksColumns{
    .Id = "id",
    .AuthorId = "author_id",
    .CategoryId = "category_id",
    .Title = "title",
    .CoverUrl = "cover_url",
    .Description = "description",
    .Status = "status",
    .WordsCount = "words_count",
    .ChaptersCount = "chapters_count",
    .Rating = "rating",
    .ReadCount = "read_count",
    .CurrentReaders = "current_readers",
    .Tags = "tags",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
    .IsRecommended = "is_recommended",
    .IsFeatured = "is_featured",
    .IsHot = "is_hot",
    .Language = "language",
};

// Builds a fresh description on each call. The column list is written out by hand and not derived
// from `kBooksColumns`, so adding, renaming or moving a column means changing the struct, the
// initializer and this list together.
inline fw::db::Table BooksTable() {
  return fw::db::Table{
      .name = "books",
      .group = "default",
      .columns = {"id",          "author_id",       "category_id", "title",          "cover_url",
                  "description", "status",          "words_count", "chapters_count", "rating",
                  "read_count",  "current_readers", "tags",        "created_at",     "updated_at",
                  "deleted_at",  "is_recommended",  "is_featured", "is_hot",         "language"}};
}

}  // namespace dao::internal

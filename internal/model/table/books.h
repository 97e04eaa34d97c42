// The table `books`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_BOOKS(COLUMN)              \
  COLUMN(Id, "id", Int)                          \
  COLUMN(AuthorId, "author_id", Int)             \
  COLUMN(CategoryId, "category_id", Int)         \
  COLUMN(Title, "title", Text)                   \
  COLUMN(CoverUrl, "cover_url", Text)            \
  COLUMN(Description, "description", Text)       \
  COLUMN(Status, "status", Int)                  \
  COLUMN(WordsCount, "words_count", Int)         \
  COLUMN(ChaptersCount, "chapters_count", Int)   \
  COLUMN(Rating, "rating", Float)                \
  COLUMN(ReadCount, "read_count", Int)           \
  COLUMN(CurrentReaders, "current_readers", Int) \
  COLUMN(Tags, "tags", Text)                     \
  COLUMN(CreatedAt, "created_at", DateTime)      \
  COLUMN(UpdatedAt, "updated_at", DateTime)      \
  COLUMN(DeletedAt, "deleted_at", DateTime)      \
  COLUMN(IsRecommended, "is_recommended", Int)   \
  COLUMN(IsFeatured, "is_featured", Int)         \
  COLUMN(IsHot, "is_hot", Int)                   \
  COLUMN(Language, "language", Text)             \
  COLUMN(LatestChapterId, "latest_chapter_id", Int)

namespace model {

FW_DB_TABLE(Books, "books", BRIMLET_TABLE_BOOKS)

}  // namespace model

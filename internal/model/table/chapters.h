// The table `chapters`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_CHAPTERS(COLUMN)         \
  COLUMN(Id, "id", Int)                        \
  COLUMN(BookId, "book_id", Int)               \
  COLUMN(Title, "title", Text)                 \
  COLUMN(Content, "content", Text)             \
  COLUMN(WordCount, "word_count", Int)         \
  COLUMN(Sort, "sort", Int)                    \
  COLUMN(IsLocked, "is_locked", Int)           \
  COLUMN(RequiredScore, "required_score", Int) \
  COLUMN(CreatedAt, "created_at", DateTime)    \
  COLUMN(UpdatedAt, "updated_at", DateTime)    \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(Chapters, "chapters", BRIMLET_TABLE_CHAPTERS)

}  // namespace model

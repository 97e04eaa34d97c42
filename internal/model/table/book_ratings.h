// The table `book_ratings`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_BOOK_RATINGS(COLUMN) \
  COLUMN(Id, "id", Int)                    \
  COLUMN(UserId, "user_id", Int)           \
  COLUMN(BookId, "book_id", Int)           \
  COLUMN(Score, "score", Float)            \
  COLUMN(Comment, "comment", Text)         \
  COLUMN(CreatedAt, "created_at", DateTime)

namespace model {

FW_DB_TABLE(BookRatings, "book_ratings", BRIMLET_TABLE_BOOK_RATINGS)

}  // namespace model

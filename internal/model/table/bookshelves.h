// The table `bookshelves`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_BOOKSHELVES(COLUMN)                \
  COLUMN(Id, "id", Int)                                  \
  COLUMN(UserId, "user_id", Int)                         \
  COLUMN(BookId, "book_id", Int)                         \
  COLUMN(AddedAt, "added_at", DateTime)                  \
  COLUMN(LastReadChapterId, "last_read_chapter_id", Int) \
  COLUMN(LastReadPercent, "last_read_percent", Float)    \
  COLUMN(LastReadAt, "last_read_at", DateTime)           \
  COLUMN(ReadStatus, "read_status", Int)

namespace model {

FW_DB_TABLE(Bookshelves, "bookshelves", BRIMLET_TABLE_BOOKSHELVES)

}  // namespace model

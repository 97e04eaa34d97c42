// The table `user_read_records`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_USER_READ_RECORDS(COLUMN) \
  COLUMN(Id, "id", Int)                         \
  COLUMN(UserId, "user_id", Int)                \
  COLUMN(BookId, "book_id", Int)                \
  COLUMN(ChapterId, "chapter_id", Int)          \
  COLUMN(Progress, "progress", Int)             \
  COLUMN(ReadAt, "read_at", DateTime)           \
  COLUMN(CreatedAt, "created_at", DateTime)     \
  COLUMN(UpdatedAt, "updated_at", DateTime)

namespace model {

FW_DB_TABLE(UserReadRecords, "user_read_records", BRIMLET_TABLE_USER_READ_RECORDS)

}  // namespace model

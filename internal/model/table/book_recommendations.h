// The table `book_recommendations`: its one declaration, from which its column-name record, do
// record, full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_BOOK_RECOMMENDATIONS(COLUMN) \
  COLUMN(Id, "id", Int)                            \
  COLUMN(BookId, "book_id", Int)                   \
  COLUMN(Type, "type", Int)                        \
  COLUMN(CoverUrl, "cover_url", Text)              \
  COLUMN(SortOrder, "sort_order", Int)             \
  COLUMN(Status, "status", Int)                    \
  COLUMN(CreatedAt, "created_at", DateTime)        \
  COLUMN(UpdatedAt, "updated_at", DateTime)        \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(BookRecommendations, "book_recommendations", BRIMLET_TABLE_BOOK_RECOMMENDATIONS)

}  // namespace model

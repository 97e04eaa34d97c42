// The table `book_title_grams`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
// The gram index of `books`.`title`: every substring of 2 and 3 characters of each live book's
// title, written by the table's triggers (db/migrations/0022_text_grams.sql).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_BOOK_TITLE_GRAMS(COLUMN) \
  COLUMN(Gram, "gram", Text)                   \
  COLUMN(BookId, "book_id", Int)

namespace model {

FW_DB_TABLE(BookTitleGrams, "book_title_grams", BRIMLET_TABLE_BOOK_TITLE_GRAMS)

}  // namespace model

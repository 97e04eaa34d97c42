// The table `author_pen_name_grams`: its one declaration, from which its column-name record, do
// record, full row and table description are derived (see framework/db/declare.h). The gram index
// of `authors`.`pen_name` (see book_title_grams.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_AUTHOR_PEN_NAME_GRAMS(COLUMN) \
  COLUMN(Gram, "gram", Text)                        \
  COLUMN(AuthorId, "author_id", Int)

namespace model {

FW_DB_TABLE(AuthorPenNameGrams, "author_pen_name_grams", BRIMLET_TABLE_AUTHOR_PEN_NAME_GRAMS)

}  // namespace model

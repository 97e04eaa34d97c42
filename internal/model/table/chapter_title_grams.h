// The table `chapter_title_grams`: its one declaration, from which its column-name record, do
// record, full row and table description are derived (see framework/db/declare.h). The gram index
// of `chapters`.`title` (see book_title_grams.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_CHAPTER_TITLE_GRAMS(COLUMN) \
  COLUMN(Gram, "gram", Text)                      \
  COLUMN(ChapterId, "chapter_id", Int)

namespace model {

FW_DB_TABLE(ChapterTitleGrams, "chapter_title_grams", BRIMLET_TABLE_CHAPTER_TITLE_GRAMS)

}  // namespace model

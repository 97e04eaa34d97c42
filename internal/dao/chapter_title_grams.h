// Access object of the table `chapter_title_grams`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/chapter_title_grams.h"

namespace dao {

class ChapterTitleGramsDao : public fw::db::Dao {
 public:
  ChapterTitleGramsDao() : fw::db::Dao(model::ChapterTitleGramsTable()) {}
  [[nodiscard]] const model::ChapterTitleGramsColumns& Columns() const {
    return model::kChapterTitleGramsColumns;
  }
};

// The shared access object of `chapter_title_grams`.
inline const ChapterTitleGramsDao ChapterTitleGrams;

}  // namespace dao

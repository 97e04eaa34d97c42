// Access object of the table `chapters`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/chapter_title_grams.h"
#include "internal/model/table/chapters.h"

namespace dao {

class ChaptersDao : public fw::db::Dao {
 public:
  ChaptersDao() : fw::db::Dao(model::ChaptersTable()) {}
  [[nodiscard]] const model::ChaptersColumns& Columns() const { return model::kChaptersColumns; }
  // The gram index of the title (searches by a part of it).
  [[nodiscard]] fw::db::TextIndex TitleIndex() const {
    return {.grams = &model::ChapterTitleGramsTable, .gram = "gram", .key = "chapter_id"};
  }
};

// The shared access object of `chapters`.
inline const ChaptersDao Chapters;

}  // namespace dao

// Access object of the table `chapters`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/chapters.h"

namespace dao {

class ChaptersDao : public fw::db::Dao {
 public:
  ChaptersDao() : fw::db::Dao(model::ChaptersTable()) {}
  [[nodiscard]] const model::ChaptersColumns& Columns() const {
    return model::kChaptersColumns;
  }
};

// The shared access object of `chapters`.
inline const ChaptersDao Chapters;

}  // namespace dao

// Access object of the table `chapters`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/chapters.h"

namespace dao {

class ChaptersDao : public fw::db::Dao {
 public:
  ChaptersDao() : fw::db::Dao(internal::ChaptersTable()) {}
  [[nodiscard]] const internal::ChaptersColumns& Columns() const {
    return internal::kChaptersColumns;
  }
};

// The shared access object of `chapters`.
inline const ChaptersDao Chapters;

}  // namespace dao

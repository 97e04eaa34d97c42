// Access object of the table `book_title_grams`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/book_title_grams.h"

namespace dao {

class BookTitleGramsDao : public fw::db::Dao {
 public:
  BookTitleGramsDao() : fw::db::Dao(model::BookTitleGramsTable()) {}
  [[nodiscard]] const model::BookTitleGramsColumns& Columns() const {
    return model::kBookTitleGramsColumns;
  }
};

// The shared access object of `book_title_grams`.
inline const BookTitleGramsDao BookTitleGrams;

}  // namespace dao

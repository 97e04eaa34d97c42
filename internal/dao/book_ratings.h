// Access object of the table `book_ratings`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/book_ratings.h"

namespace dao {

class BookRatingsDao : public fw::db::Dao {
 public:
  BookRatingsDao() : fw::db::Dao(model::BookRatingsTable()) {}
  [[nodiscard]] const model::BookRatingsColumns& Columns() const {
    return model::kBookRatingsColumns;
  }
};

// The shared access object of `book_ratings`.
inline const BookRatingsDao BookRatings;

}  // namespace dao

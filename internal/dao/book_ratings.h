// Access object of the table `book_ratings`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/book_ratings.h"

namespace dao {

class BookRatingsDao : public fw::db::Dao {
 public:
  BookRatingsDao() : fw::db::Dao(internal::BookRatingsTable()) {}
  [[nodiscard]] const internal::BookRatingsColumns& Columns() const {
    return internal::kBookRatingsColumns;
  }
};

// The shared access object of `book_ratings`.
inline const BookRatingsDao BookRatings;

}  // namespace dao

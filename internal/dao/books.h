// Access object of the table `books`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/books.h"

namespace dao {

class BooksDao : public fw::db::Dao {
 public:
  BooksDao() : fw::db::Dao(internal::BooksTable()) {}
  [[nodiscard]] const internal::BooksColumns& Columns() const { return internal::kBooksColumns; }
};

// The shared access object of `books`.
inline const BooksDao Books;

}  // namespace dao

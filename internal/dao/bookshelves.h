// Access object of the table `bookshelves`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/bookshelves.h"

namespace dao {

class BookshelvesDao : public fw::db::Dao {
 public:
  BookshelvesDao() : fw::db::Dao(internal::BookshelvesTable()) {}
  [[nodiscard]] const internal::BookshelvesColumns& Columns() const {
    return internal::kBookshelvesColumns;
  }
};

// The shared access object of `bookshelves`.
inline const BookshelvesDao Bookshelves;

}  // namespace dao

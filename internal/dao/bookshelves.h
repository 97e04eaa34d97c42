// Access object of the table `bookshelves`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/bookshelves.h"

namespace dao {

class BookshelvesDao : public fw::db::Dao {
 public:
  BookshelvesDao() : fw::db::Dao(model::BookshelvesTable()) {}
  [[nodiscard]] const model::BookshelvesColumns& Columns() const {
    return model::kBookshelvesColumns;
  }
};

// The shared access object of `bookshelves`.
inline const BookshelvesDao Bookshelves;

}  // namespace dao

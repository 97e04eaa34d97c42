// Access object of the table `books`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/book_title_grams.h"
#include "internal/model/table/books.h"

namespace dao {

class BooksDao : public fw::db::Dao {
 public:
  BooksDao() : fw::db::Dao(model::BooksTable()) {}
  [[nodiscard]] const model::BooksColumns& Columns() const { return model::kBooksColumns; }
  // The gram index of the title (searches by a part of it).
  [[nodiscard]] fw::db::TextIndex TitleIndex() const {
    return {.grams = &model::BookTitleGramsTable, .gram = "gram", .key = "book_id"};
  }
};

// The shared access object of `books`.
inline const BooksDao Books;

}  // namespace dao

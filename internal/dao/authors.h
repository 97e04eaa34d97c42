// Access object of the table `authors`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/author_pen_name_grams.h"
#include "internal/model/table/authors.h"

namespace dao {

class AuthorsDao : public fw::db::Dao {
 public:
  AuthorsDao() : fw::db::Dao(model::AuthorsTable()) {}
  [[nodiscard]] const model::AuthorsColumns& Columns() const { return model::kAuthorsColumns; }
  // The gram index of the pen name (searches by a part of it).
  [[nodiscard]] fw::db::TextIndex PenNameIndex() const {
    return {.grams = &model::AuthorPenNameGramsTable, .gram = "gram", .key = "author_id"};
  }
};

// The shared access object of `authors`.
inline const AuthorsDao Authors;

}  // namespace dao

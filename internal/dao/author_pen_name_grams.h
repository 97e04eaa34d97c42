// Access object of the table `author_pen_name_grams`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/author_pen_name_grams.h"

namespace dao {

class AuthorPenNameGramsDao : public fw::db::Dao {
 public:
  AuthorPenNameGramsDao() : fw::db::Dao(model::AuthorPenNameGramsTable()) {}
  [[nodiscard]] const model::AuthorPenNameGramsColumns& Columns() const {
    return model::kAuthorPenNameGramsColumns;
  }
};

// The shared access object of `author_pen_name_grams`.
inline const AuthorPenNameGramsDao AuthorPenNameGrams;

}  // namespace dao

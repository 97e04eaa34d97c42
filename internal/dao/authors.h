// Access object of the table `authors`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/authors.h"

namespace dao {

class AuthorsDao : public fw::db::Dao {
 public:
  AuthorsDao() : fw::db::Dao(internal::AuthorsTable()) {}
  [[nodiscard]] const internal::AuthorsColumns& Columns() const {
    return internal::kAuthorsColumns;
  }
};

// The shared access object of `authors`.
inline const AuthorsDao Authors;

}  // namespace dao

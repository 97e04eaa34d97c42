// Access object of the table `categories`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/categories.h"

namespace dao {

class CategoriesDao : public fw::db::Dao {
 public:
  CategoriesDao() : fw::db::Dao(internal::CategoriesTable()) {}
  [[nodiscard]] const internal::CategoriesColumns& Columns() const {
    return internal::kCategoriesColumns;
  }
};

// The shared access object of `categories`.
inline const CategoriesDao Categories;

}  // namespace dao

// Access object of the table `categories`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/categories.h"

namespace dao {

class CategoriesDao : public fw::db::Dao {
 public:
  CategoriesDao() : fw::db::Dao(model::CategoriesTable()) {}
  [[nodiscard]] const model::CategoriesColumns& Columns() const {
    return model::kCategoriesColumns;
  }
};

// The shared access object of `categories`.
inline const CategoriesDao Categories;

}  // namespace dao

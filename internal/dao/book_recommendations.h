// Access object of the table `book_recommendations`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/book_recommendations.h"

namespace dao {

class BookRecommendationsDao : public fw::db::Dao {
 public:
  BookRecommendationsDao() : fw::db::Dao(model::BookRecommendationsTable()) {}
  [[nodiscard]] const model::BookRecommendationsColumns& Columns() const {
    return model::kBookRecommendationsColumns;
  }
};

// The shared access object of `book_recommendations`.
inline const BookRecommendationsDao BookRecommendations;

}  // namespace dao

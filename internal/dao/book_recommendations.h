// Access object of the table `book_recommendations`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/book_recommendations.h"

namespace dao {

class BookRecommendationsDao : public fw::db::Dao {
 public:
  BookRecommendationsDao() : fw::db::Dao(internal::BookRecommendationsTable()) {}
  [[nodiscard]] const internal::BookRecommendationsColumns& Columns() const {
    return internal::kBookRecommendationsColumns;
  }
};

// The shared access object of `book_recommendations`.
inline const BookRecommendationsDao BookRecommendations;

}  // namespace dao

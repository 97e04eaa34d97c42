// Input and output records of the recommendation service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/model/book_recommendation.h"

namespace model {

// Filters of the back-office list (0: no filter); the reader list reads only the paging.
struct BookRecommendationsListIn {
  // 64-bit here, while the paging of the book lists uses int.
  std::int64_t Page = 0;
  std::int64_t Size = 0;
  std::int64_t Type = 0;
  std::int64_t Status = 0;
  std::int64_t BookId = 0;
};

struct BookRecommendationsCreateIn {
  std::int64_t BookId = 0;
  std::int64_t Type = 0;
  std::string CoverUrl;
  std::int64_t SortOrder = 0;
  std::int64_t Status = 0;
};

// The fields of the create record plus the Id. Nothing marks a value as left out, so 0 or an empty
// CoverUrl cannot be told from a missing one.
struct BookRecommendationsUpdateIn {
  std::int64_t Id = 0;
  std::int64_t BookId = 0;
  std::int64_t Type = 0;
  std::string CoverUrl;
  std::int64_t SortOrder = 0;
  std::int64_t Status = 0;
};

struct BookRecommendationsDeleteIn {
  std::int64_t Id = 0;
};

struct BookRecommendationsSetStatusIn {
  std::int64_t Id = 0;
  std::int64_t Status = 0;
};

// Carries only the position, so a reorder does not need the other values of the record.
struct BookRecommendationsSortOrderIn {
  std::int64_t Id = 0;
  std::int64_t SortOrder = 0;
};

struct BookRecommendationsListOut {
  std::int64_t Total = 0;
  std::vector<BookRecommendation> List;
};

// Differs from the back-office answer in its item type, RecommendAppItem.
struct BookRecommendationsAppListOut {
  std::int64_t Total = 0;
  std::vector<RecommendAppItem> List;
};

struct BookRecommendationsCRUDOut {
  bool Success = false;
};

}  // namespace model

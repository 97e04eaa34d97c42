// The do record of `book_recommendations`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct BookRecommendations {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> BookId{};
  std::optional<std::int64_t> Type{};
  std::optional<std::string> CoverUrl{};
  std::optional<std::int64_t> SortOrder{};
  std::optional<std::int64_t> Status{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &BookRecommendations::Id),
                      fw::db::Col("book_id", &BookRecommendations::BookId),
                      fw::db::Col("type", &BookRecommendations::Type),
                      fw::db::Col("cover_url", &BookRecommendations::CoverUrl),
                      fw::db::Col("sort_order", &BookRecommendations::SortOrder),
                      fw::db::Col("status", &BookRecommendations::Status),
                      fw::db::Col("created_at", &BookRecommendations::CreatedAt),
                      fw::db::Col("updated_at", &BookRecommendations::UpdatedAt),
                      fw::db::Col("deleted_at", &BookRecommendations::DeletedAt)};
  }
};

}  // namespace model::do_

// The do record of `book_ratings`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct BookRatings {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::int64_t> BookId{};
  std::optional<double> Score{};
  std::optional<std::string> Comment{};
  std::optional<std::string> CreatedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &BookRatings::Id),
                      fw::db::Col("user_id", &BookRatings::UserId),
                      fw::db::Col("book_id", &BookRatings::BookId),
                      fw::db::Col("score", &BookRatings::Score),
                      fw::db::Col("comment", &BookRatings::Comment),
                      fw::db::Col("created_at", &BookRatings::CreatedAt)};
  }
};

}  // namespace model::do_

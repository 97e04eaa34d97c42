// The do record of `user_chapter_purchases`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct UserChapterPurchases {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::int64_t> BookId{};
  std::optional<std::int64_t> ChapterId{};
  std::optional<std::int64_t> PointsUsed{};
  std::optional<std::string> PurchaseTime{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &UserChapterPurchases::Id),
                      fw::db::Col("user_id", &UserChapterPurchases::UserId),
                      fw::db::Col("book_id", &UserChapterPurchases::BookId),
                      fw::db::Col("chapter_id", &UserChapterPurchases::ChapterId),
                      fw::db::Col("points_used", &UserChapterPurchases::PointsUsed),
                      fw::db::Col("purchase_time", &UserChapterPurchases::PurchaseTime)};
  }
};

}  // namespace model::do_

// The do record of `user_read_history`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct UserReadHistory {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::int64_t> BookId{};
  std::optional<std::int64_t> ChapterId{};
  std::optional<std::string> ReadAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &UserReadHistory::Id),
                      fw::db::Col("user_id", &UserReadHistory::UserId),
                      fw::db::Col("book_id", &UserReadHistory::BookId),
                      fw::db::Col("chapter_id", &UserReadHistory::ChapterId),
                      fw::db::Col("read_at", &UserReadHistory::ReadAt)};
  }
};

}  // namespace model::do_

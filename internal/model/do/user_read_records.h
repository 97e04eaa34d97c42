// The do record of `user_read_records`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct UserReadRecords {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::int64_t> BookId{};
  std::optional<std::int64_t> ChapterId{};
  std::optional<std::int64_t> Progress{};
  std::optional<std::string> ReadAt{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &UserReadRecords::Id),
                      fw::db::Col("user_id", &UserReadRecords::UserId),
                      fw::db::Col("book_id", &UserReadRecords::BookId),
                      fw::db::Col("chapter_id", &UserReadRecords::ChapterId),
                      fw::db::Col("progress", &UserReadRecords::Progress),
                      fw::db::Col("read_at", &UserReadRecords::ReadAt),
                      fw::db::Col("created_at", &UserReadRecords::CreatedAt),
                      fw::db::Col("updated_at", &UserReadRecords::UpdatedAt)};
  }
};

}  // namespace model::do_

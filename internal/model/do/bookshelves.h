// The do record of `bookshelves`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct Bookshelves {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> UserId{};
  std::optional<std::int64_t> BookId{};
  std::optional<std::string> AddedAt{};
  std::optional<std::int64_t> LastReadChapterId{};
  std::optional<double> LastReadPercent{};
  std::optional<std::string> LastReadAt{};
  std::optional<std::int64_t> ReadStatus{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &Bookshelves::Id),
                      fw::db::Col("user_id", &Bookshelves::UserId),
                      fw::db::Col("book_id", &Bookshelves::BookId),
                      fw::db::Col("added_at", &Bookshelves::AddedAt),
                      fw::db::Col("last_read_chapter_id", &Bookshelves::LastReadChapterId),
                      fw::db::Col("last_read_percent", &Bookshelves::LastReadPercent),
                      fw::db::Col("last_read_at", &Bookshelves::LastReadAt),
                      fw::db::Col("read_status", &Bookshelves::ReadStatus)};
  }
};

}  // namespace model::do_

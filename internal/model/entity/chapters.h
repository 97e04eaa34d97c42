// The full row of `chapters`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::entity {

struct Chapters {
  std::int64_t Id = 0;
  std::int64_t BookId = 0;
  std::string Title{};
  std::string Content{};
  std::int64_t WordCount = 0;
  std::int64_t Sort = 0;
  std::int64_t IsLocked = 0;
  std::int64_t RequiredScore = 0;
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &Chapters::Id),
                      fw::db::Col("book_id", &Chapters::BookId),
                      fw::db::Col("title", &Chapters::Title),
                      fw::db::Col("content", &Chapters::Content),
                      fw::db::Col("word_count", &Chapters::WordCount),
                      fw::db::Col("sort", &Chapters::Sort),
                      fw::db::Col("is_locked", &Chapters::IsLocked),
                      fw::db::Col("required_score", &Chapters::RequiredScore),
                      fw::db::Col("created_at", &Chapters::CreatedAt),
                      fw::db::Col("updated_at", &Chapters::UpdatedAt),
                      fw::db::Col("deleted_at", &Chapters::DeletedAt)};
  }
};

}  // namespace model::entity

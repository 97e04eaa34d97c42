// The do record of `chapters`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct Chapters {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> BookId{};
  std::optional<std::string> Title{};
  std::optional<std::string> Content{};
  std::optional<std::int64_t> WordCount{};
  std::optional<std::int64_t> Sort{};
  std::optional<std::int64_t> IsLocked{};
  std::optional<std::int64_t> RequiredScore{};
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

}  // namespace model::do_

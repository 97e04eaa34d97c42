// The do record of `books`: a field that is not set is left out of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/db.h"

namespace model::do_ {

struct Books {
  std::optional<std::int64_t> Id{};
  std::optional<std::int64_t> AuthorId{};
  std::optional<std::int64_t> CategoryId{};
  std::optional<std::string> Title{};
  std::optional<std::string> CoverUrl{};
  std::optional<std::string> Description{};
  std::optional<std::int64_t> Status{};
  std::optional<std::int64_t> WordsCount{};
  std::optional<std::int64_t> ChaptersCount{};
  std::optional<double> Rating{};
  std::optional<std::int64_t> ReadCount{};
  std::optional<std::int64_t> CurrentReaders{};
  std::optional<std::string> Tags{};
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};
  std::optional<std::int64_t> IsRecommended{};
  std::optional<std::int64_t> IsFeatured{};
  std::optional<std::int64_t> IsHot{};
  std::optional<std::string> Language{};

  static auto Columns() {
    return std::tuple{fw::db::Col("id", &Books::Id),
                      fw::db::Col("author_id", &Books::AuthorId),
                      fw::db::Col("category_id", &Books::CategoryId),
                      fw::db::Col("title", &Books::Title),
                      fw::db::Col("cover_url", &Books::CoverUrl),
                      fw::db::Col("description", &Books::Description),
                      fw::db::Col("status", &Books::Status),
                      fw::db::Col("words_count", &Books::WordsCount),
                      fw::db::Col("chapters_count", &Books::ChaptersCount),
                      fw::db::Col("rating", &Books::Rating),
                      fw::db::Col("read_count", &Books::ReadCount),
                      fw::db::Col("current_readers", &Books::CurrentReaders),
                      fw::db::Col("tags", &Books::Tags),
                      fw::db::Col("created_at", &Books::CreatedAt),
                      fw::db::Col("updated_at", &Books::UpdatedAt),
                      fw::db::Col("deleted_at", &Books::DeletedAt),
                      fw::db::Col("is_recommended", &Books::IsRecommended),
                      fw::db::Col("is_featured", &Books::IsFeatured),
                      fw::db::Col("is_hot", &Books::IsHot),
                      fw::db::Col("language", &Books::Language)};
  }
};

}  // namespace model::do_

// Recommendations as the back office and the reader app receive them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/simple_book.h"
#include "internal/model/table/book_recommendations.h"

namespace model {

// A back-office list row, with the recommended book and its author.
struct BookRecommendation {
  std::int64_t Id = 0;
  // Key for loading Book: the relation below reads it, so it must stay in Columns.
  std::int64_t BookId = 0;
  SimpleBook Book;  // books.id = book_id; zero-valued when missing or deleted
  std::int64_t Type = 0;
  std::string CoverUrl;
  std::int64_t SortOrder = 0;
  std::int64_t Status = 0;
  // Optional, so that a NULL timestamp stays distinct from an empty text.
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};  // deleted recommendations are never read

  // The keys clients receive, in this order. The book is nested as an object right after its id,
  // and deletedAt is sent as well although deleted rows are not read. A new member reaches clients
  // only once it is listed here, and is read from the table only once it is in Columns.
  static auto Fields() {
    using fw::Field;
    using T = BookRecommendation;
    return std::tuple{Field("id", &T::Id, "", "推荐ID"),
                      Field("bookId", &T::BookId, "", "书籍ID"),
                      Field("book", &T::Book, "", "书籍"),
                      Field("type", &T::Type, "", "推荐类型"),
                      Field("coverUrl", &T::CoverUrl, "", "推荐封面图"),
                      Field("sortOrder", &T::SortOrder, "", "排序"),
                      Field("status", &T::Status, "", "状态：1展示"),
                      Field("createdAt", &T::CreatedAt, "", "创建时间"),
                      Field("updatedAt", &T::UpdatedAt, "", "更新时间"),
                      Field("deletedAt", &T::DeletedAt, "", "删除时间")};
  }
  // Nine columns against ten fields: Book has no column of its own in this table and is filled
  // through Relations instead.
  static auto Columns() {
    using fw::db::Col;
    using T = BookRecommendation;
    return std::tuple{Col(BookRecommendationsColumns::Id, &T::Id),
                      Col(BookRecommendationsColumns::BookId, &T::BookId),
                      Col(BookRecommendationsColumns::Type, &T::Type),
                      Col(BookRecommendationsColumns::CoverUrl, &T::CoverUrl),
                      Col(BookRecommendationsColumns::SortOrder, &T::SortOrder),
                      Col(BookRecommendationsColumns::Status, &T::Status),
                      Col(BookRecommendationsColumns::CreatedAt, &T::CreatedAt),
                      Col(BookRecommendationsColumns::UpdatedAt, &T::UpdatedAt),
                      Col(BookRecommendationsColumns::DeletedAt, &T::DeletedAt)};
  }
  // Ties Book to the row's BookId: a recommendation with BookId 7 gets the book whose id is 7.
  // When that book is missing, the row itself stays in the list with an empty Book.
  static auto Relations() {
    return std::tuple{fw::db::Rel(&BookRecommendation::Book, &BookRecommendation::BookId)};
  }
};

// A reader-app list row: the book is neither joined nor checked.
struct RecommendAppItem {
  // The same four members appear in Fields and Columns, so whatever is read is also sent.
  std::int64_t Id = 0;
  std::int64_t BookId = 0;
  std::string CoverUrl;
  std::int64_t SortOrder = 0;

  // Type and status are not part of this row, so the client cannot filter on them; any such
  // selection has to happen in the query.
  static auto Fields() {
    using fw::Field;
    using T = RecommendAppItem;
    return std::tuple{Field("id", &T::Id, "", "推荐ID"), Field("bookId", &T::BookId, "", "书籍ID"),
                      Field("coverUrl", &T::CoverUrl, "", "推荐封面图"),
                      Field("sortOrder", &T::SortOrder, "", "排序")};
  }
  // There is no Relations here, which means BookId may name a book that no longer exists, and the
  // client has to cope with that.
  static auto Columns() {
    using fw::db::Col;
    using T = RecommendAppItem;
    return std::tuple{Col(BookRecommendationsColumns::Id, &T::Id),
                      Col(BookRecommendationsColumns::BookId, &T::BookId),
                      Col(BookRecommendationsColumns::CoverUrl, &T::CoverUrl),
                      Col(BookRecommendationsColumns::SortOrder, &T::SortOrder)};
  }
};

}  // namespace model

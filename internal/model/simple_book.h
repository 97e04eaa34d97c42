// A book as other records embed it, with its author.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/author.h"
#include "internal/model/table/books.h"

namespace model {

struct SimpleBook {
  std::int64_t id = 0;
  std::int64_t authorId = 0;
  Author author;  // authors.id = books.author_id; zero-valued when missing or deleted
  std::string title;

  // How clients receive it (keys in this order).
  static auto Fields() {
    using fw::Field;
    return std::tuple{Field("id", &SimpleBook::id, "", "书籍ID"),
                      Field("authorId", &SimpleBook::authorId, "", "作者ID"),
                      Field("author", &SimpleBook::author, "", "作者"),
                      Field("title", &SimpleBook::title, "", "书名")};
  }
  static auto Columns() {
    return std::tuple{fw::db::Col(BooksColumns::Id, &SimpleBook::id),
                      fw::db::Col(BooksColumns::AuthorId, &SimpleBook::authorId),
                      fw::db::Col(BooksColumns::Title, &SimpleBook::title)};
  }
  static auto Relations() {
    return std::tuple{fw::db::Rel(&SimpleBook::author, &SimpleBook::authorId)};
  }
};

}  // namespace model

// Authors as other records embed them.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/table/authors.h"

namespace model {

struct Author {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::string penName;
  std::string bio;

  // How clients receive it (keys in this order).
  static auto Fields() {
    using fw::Field;
    return std::tuple{
        Field("id", &Author::id, "", "作者ID"), Field("userId", &Author::userId, "", "用户ID"),
        Field("penName", &Author::penName, "", "笔名"), Field("bio", &Author::bio, "", "简介")};
  }
  static auto Columns() {
    return std::tuple{fw::db::Col(AuthorsColumns::Id, &Author::id),
                      fw::db::Col(AuthorsColumns::UserId, &Author::userId),
                      fw::db::Col(AuthorsColumns::PenName, &Author::penName),
                      fw::db::Col(AuthorsColumns::Bio, &Author::bio)};
  }
};

// The reader-app view of an author; `userId` is read but never sent.
struct AppAuthor {
  std::int64_t id = 0;
  std::string penName;
  std::string bio;
  std::int64_t status = 0;
  std::int64_t userId = 0;

  // How clients receive it (keys in this order).
  static auto Fields() {
    using fw::Field;
    return std::tuple{Field("id", &AppAuthor::id, "", "作者ID"),
                      Field("penName", &AppAuthor::penName, "", "笔名"),
                      Field("bio", &AppAuthor::bio, "", "简介"),
                      Field("status", &AppAuthor::status, "", "状态")};
  }
  static auto Columns() {
    return std::tuple{fw::db::Col(AuthorsColumns::Id, &AppAuthor::id),
                      fw::db::Col(AuthorsColumns::PenName, &AppAuthor::penName),
                      fw::db::Col(AuthorsColumns::Bio, &AppAuthor::bio),
                      fw::db::Col(AuthorsColumns::Status, &AppAuthor::status),
                      fw::db::Col(AuthorsColumns::UserId, &AppAuthor::userId)};
  }
};

}  // namespace model

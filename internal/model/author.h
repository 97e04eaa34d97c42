// Authors as other records embed them.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"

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
    return std::tuple{fw::db::Col("id", &Author::id), fw::db::Col("user_id", &Author::userId),
                      fw::db::Col("pen_name", &Author::penName), fw::db::Col("bio", &Author::bio)};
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
    return std::tuple{
        fw::db::Col("id", &AppAuthor::id), fw::db::Col("pen_name", &AppAuthor::penName),
        fw::db::Col("bio", &AppAuthor::bio), fw::db::Col("status", &AppAuthor::status),
        fw::db::Col("user_id", &AppAuthor::userId)};
  }
};

}  // namespace model

// A reader as other records embed it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/table/users.h"

namespace model {

// Six of the eleven columns of users. The password hash, the points and the three timestamps have
// no member here, so a record that embeds a User cannot pass them on to clients through it.
struct User {
  std::int64_t id = 0;
  std::string email;
  std::string username;
  std::string avatar;
  // How many authors the reader follows.
  std::int64_t attentionCount = 0;
  std::string backgroundUrl;

  // How clients receive it (keys in this order).
  static auto Fields() {
    using fw::Field;
    return std::tuple{Field("id", &User::id, "", "用户ID"),
                      Field("email", &User::email, "", "邮箱"),
                      Field("username", &User::username, "", "用户名"),
                      Field("avatar", &User::avatar, "", "头像"),
                      Field("attentionCount", &User::attentionCount, "", "关注作者数"),
                      Field("backgroundUrl", &User::backgroundUrl, "", "背景图")};
  }
  // Pairs the same six members with their columns: attentionCount reads attention_count here but
  // keeps its own spelling in Fields(). A new stored member needs an entry in both lists.
  static auto Columns() {
    return std::tuple{fw::db::Col(UsersColumns::Id, &User::id),
                      fw::db::Col(UsersColumns::Email, &User::email),
                      fw::db::Col(UsersColumns::Username, &User::username),
                      fw::db::Col(UsersColumns::Avatar, &User::avatar),
                      fw::db::Col(UsersColumns::AttentionCount, &User::attentionCount),
                      fw::db::Col(UsersColumns::BackgroundUrl, &User::backgroundUrl)};
  }
};

}  // namespace model

// Input and output records of the author service, and the author records it answers with.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/table/authors.h"
#include "internal/model/user.h"

namespace model {

// A back-office list item: the author row with its account.
struct AuthorListItem {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  User user;  // users.id = authors.user_id; zero-valued when missing or deleted
  std::string penName;
  std::string bio;
  std::int64_t followerCount = 0;
  std::int64_t status = 0;

  // How clients receive it (keys in this order).
  static auto Fields() {
    using fw::Field;
    return std::tuple{Field("id", &AuthorListItem::id, "", "作者ID"),
                      Field("userId", &AuthorListItem::userId, "", "用户ID"),
                      Field("user", &AuthorListItem::user, "", "用户信息"),
                      Field("penName", &AuthorListItem::penName, "", "笔名"),
                      Field("bio", &AuthorListItem::bio, "", "简介"),
                      Field("followerCount", &AuthorListItem::followerCount, "", "粉丝数"),
                      Field("status", &AuthorListItem::status, "", "状态")};
  }
  static auto Columns() {
    return std::tuple{fw::db::Col(AuthorsColumns::Id, &AuthorListItem::id),
                      fw::db::Col(AuthorsColumns::UserId, &AuthorListItem::userId),
                      fw::db::Col(AuthorsColumns::PenName, &AuthorListItem::penName),
                      fw::db::Col(AuthorsColumns::Bio, &AuthorListItem::bio),
                      fw::db::Col(AuthorsColumns::FollowerCount, &AuthorListItem::followerCount),
                      fw::db::Col(AuthorsColumns::Status, &AuthorListItem::status)};
  }
  static auto Relations() {
    return std::tuple{fw::db::Rel(&AuthorListItem::user, &AuthorListItem::userId)};
  }
};

// The reader's view of an author's page.
struct AuthorDetailOut {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::string penName;
  std::string bio;
  std::int64_t followerCount = 0;
  User user;  // users.id = authors.user_id; zero-valued when missing or deleted
  std::int64_t worksCount = 0;
  bool isFollowed = false;

  // How clients receive it (keys in this order).
  static auto Fields() {
    using fw::Field;
    return std::tuple{Field("id", &AuthorDetailOut::id, "", "作者ID"),
                      Field("userId", &AuthorDetailOut::userId, "", "用户ID"),
                      Field("penName", &AuthorDetailOut::penName, "", "笔名"),
                      Field("bio", &AuthorDetailOut::bio, "", "简介"),
                      Field("followerCount", &AuthorDetailOut::followerCount, "", "粉丝数"),
                      Field("user", &AuthorDetailOut::user, "", "用户信息"),
                      Field("worksCount", &AuthorDetailOut::worksCount, "", "作品数"),
                      Field("isFollowed", &AuthorDetailOut::isFollowed, "", "是否已关注")};
  }
  static auto Columns() {
    return std::tuple{fw::db::Col(AuthorsColumns::Id, &AuthorDetailOut::id),
                      fw::db::Col(AuthorsColumns::UserId, &AuthorDetailOut::userId),
                      fw::db::Col(AuthorsColumns::PenName, &AuthorDetailOut::penName),
                      fw::db::Col(AuthorsColumns::Bio, &AuthorDetailOut::bio),
                      fw::db::Col(AuthorsColumns::FollowerCount, &AuthorDetailOut::followerCount)};
  }
  static auto Relations() {
    return std::tuple{fw::db::Rel(&AuthorDetailOut::user, &AuthorDetailOut::userId)};
  }
};

struct AuthorAddIn {
  std::int64_t UserId = 0;
  std::string PenName;
  std::string Bio;
  int Status = 0;
  // The sign-in e-mail of the account made when no live account has `UserId`; empty: none
  // (the author cannot sign in).
  std::string Email;
};

struct AuthorEditIn {
  std::int64_t Id = 0;
  std::string PenName;
  std::string Bio;
  int Status = 0;
};

struct AuthorDelIn {
  std::int64_t Id = 0;
};

struct AuthorListIn {
  int Page = 0;
  int Size = 0;
  std::string PenName;  // contains
  int Status = 0;       // 0: every status
};

struct AuthorApplyIn {
  std::int64_t UserId = 0;  // the caller
  std::string PenName;
  std::string Bio;
};

struct AuthorReviewIn {
  std::int64_t AuthorId = 0;
  int Status = 0;        // 1 approve, 3 reject
  std::string Remark{};  // never filled or used
};

struct AuthorDetailIn {
  std::int64_t AuthorId = 0;
  std::int64_t UserId = 0;  // the calling reader, 0 for a caller without a reader account
};

struct AuthorInfoIn {
  std::int64_t UserId = 0;  // the caller
};

struct AuthorCRUDOut {
  bool Success = false;
};

struct AuthorApplyOut {
  bool Success = false;
  std::string Msg;
};

struct AuthorReviewOut {
  bool Success = false;
};

struct AuthorListOut {
  std::int64_t Total = 0;
  std::vector<AuthorListItem> List;
};

struct AuthorInfoOut {
  std::int64_t Id = 0;
  std::string PenName;
  std::string Role;
};

}  // namespace model

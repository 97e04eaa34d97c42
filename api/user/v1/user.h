// Signed-in reader routes.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "api/access.h"
#include "framework/http/router.h"

namespace api::user::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

// Asks for the password although the route already needs a signed-in user. The declared fields
// hold no user id, so the account to delete has to come from the request's sign-in.
struct DeleteReq {
  static constexpr RouteMeta kMeta{"/user/delete", "post", "APP/User", "删除用户", access::kUser};
  std::string password;
  static auto Fields() {
    // The third argument is the validation rule. This is the one field in this header that has
    // one; the response fields below leave it empty.
    return std::tuple{Field("password", &DeleteReq::password, "required", "当前密码")};
  }
};
struct DeleteRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &DeleteRes::success, "", "是否成功")}; }
};

struct InfoReq {
  static constexpr RouteMeta kMeta{"/user/info", "get", "APP/User", "获取用户信息", access::kUser};
  static auto Fields() { return std::tuple{}; }
};
struct InfoRes {
  std::int64_t id = 0;
  std::string username;
  std::string avatar;
  std::string email;
  std::uint64_t points = 0;
  std::string backgroundUrl;
  std::int64_t attentionCount = 0;
  std::string role;  // never filled: always empty text
  // This and authorStatus start as false and 0. As bench/db_direct.cpp sends the route's
  // statements, the status is looked up in `authors` by user_id, separately from the `users` row
  // that holds points and avatar.
  bool isAuthor = false;
  int authorStatus = 0;
  static auto Fields() {
    return std::tuple{Field("id", &InfoRes::id, "", "用户ID"),
                      Field("username", &InfoRes::username, "", "用户名"),
                      Field("avatar", &InfoRes::avatar, "", "头像"),
                      Field("email", &InfoRes::email, "", "邮箱"),
                      Field("points", &InfoRes::points, "", "积分"),
                      Field("backgroundUrl", &InfoRes::backgroundUrl, "", "背景图"),
                      Field("attentionCount", &InfoRes::attentionCount, "", "关注作者数"),
                      Field("role", &InfoRes::role, "", "角色"),
                      Field("isAuthor", &InfoRes::isAuthor, "", "是否作者"),
                      Field("authorStatus", &InfoRes::authorStatus, "", "作者状态")};
  }
};

// Declares no fields: whom to sign out has to be known from the request's own sign-in, as with
// InfoReq.
struct LogoutReq {
  static constexpr RouteMeta kMeta{"/user/logout", "post",        "APP/User",
                                   "登出",         access::kUser, "用户登出"};
  static auto Fields() { return std::tuple{}; }
};
struct LogoutRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &LogoutRes::success, "", "是否成功")}; }
};

}  // namespace api::user::v1

// Public sign-in and account routes (no token needed).
#pragma once

#include <string>
#include <tuple>

#include "api/access.h"
#include "framework/http/router.h"

namespace api::auth::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

struct AdminLoginReq {
  static constexpr RouteMeta kMeta{"/admin/login", "post", "Backend/Admin", "管理员登录",
                                   access::kPublic};
  std::string username;
  std::string password;
  std::string code;
  static auto Fields() {
    return std::tuple{Field("username", &AdminLoginReq::username, "required", "管理员用户名"),
                      Field("password", &AdminLoginReq::password, "required", "密码"),
                      Field("code", &AdminLoginReq::code, "",
                            "一次性验证码：身份验证器应用中的验证码，仅当登录要求时（代码 1004）")};
  }
};
struct AdminLoginRes {
  std::string token;
  static auto Fields() { return std::tuple{Field("token", &AdminLoginRes::token, "", "访问令牌")}; }
};

struct AuthorLoginReq {
  static constexpr RouteMeta kMeta{"/author/login", "post", "APP/Author", "作者登录",
                                   access::kPublic};
  std::string email;
  std::string password;
  std::string code;
  static auto Fields() {
    return std::tuple{Field("email", &AuthorLoginReq::email, "required", "邮箱"),
                      Field("password", &AuthorLoginReq::password, "required", "密码"),
                      Field("code", &AuthorLoginReq::code, "",
                            "一次性验证码：发送到账户邮箱的验证码，仅当登录要求时（代码 1004）")};
  }
};
struct AuthorLoginRes {
  std::string token;
  static auto Fields() {
    return std::tuple{Field("token", &AuthorLoginRes::token, "", "访问令牌")};
  }
};

struct UserCodeReq {
  static constexpr RouteMeta kMeta{"/user/code", "post", "APP/User", "获取验证码", access::kPublic};
  std::string email;
  static auto Fields() {
    return std::tuple{Field("email", &UserCodeReq::email, "required", "邮箱")};
  }
};
struct UserCodeRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &UserCodeRes::success, "", "是否成功")};
  }
};

struct UserEditPassReq {
  static constexpr RouteMeta kMeta{"/user/editPass", "post", "APP/User", "修改密码",
                                   access::kPublic};
  std::string email;
  std::string password;
  std::string password2;
  // Holds the verification code. The request has no old password, so this code is what the handler
  // has for tying the caller to the email.
  std::string sign;
  static auto Fields() {
    // The rule same:password refers to the other entry by its key. With password abc1 and
    // password2 abc2 it fails. Renaming the password key means changing this rule text too.
    return std::tuple{
        Field("email", &UserEditPassReq::email, "required", "邮箱"),
        Field("password", &UserEditPassReq::password, "required", "新密码"),
        Field("password2", &UserEditPassReq::password2, "required|same:password", "确认新密码"),
        Field("sign", &UserEditPassReq::sign, "required", "验证码")};
  }
};
struct UserEditPassRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &UserEditPassRes::success, "", "是否成功")};
  }
};

struct UserLoginReq {
  static constexpr RouteMeta kMeta{"/user/login", "post", "APP/User", "用户登录", access::kPublic};
  std::string email;
  std::string password;
  std::string code;
  static auto Fields() {
    return std::tuple{Field("email", &UserLoginReq::email, "required", "邮箱"),
                      Field("password", &UserLoginReq::password, "required", "密码"),
                      Field("code", &UserLoginReq::code, "",
                            "一次性验证码：发送到账户邮箱的验证码，仅当登录要求时（代码 1004）")};
  }
};
struct UserLoginRes {
  std::string token;
  static auto Fields() { return std::tuple{Field("token", &UserLoginRes::token, "", "访问令牌")}; }
};

struct UserRegisterReq {
  static constexpr RouteMeta kMeta{"/user/register", "post", "APP/User", "用户注册",
                                   access::kPublic};
  std::string email;
  std::string password;
  // Must equal password under the rule in Fields(), so a typing slip can be caught before an
  // account is made with it.
  std::string password2;
  static auto Fields() {
    return std::tuple{
        Field("email", &UserRegisterReq::email, "required", "邮箱"),
        Field("password", &UserRegisterReq::password, "required", "密码"),
        Field("password2", &UserRegisterReq::password2, "required|same:password", "确认密码")};
  }
};
// Has no token: a client that has just registered still has to call /user/login to get one.
struct UserRegisterRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &UserRegisterRes::success, "", "是否成功")};
  }
};

}  // namespace api::auth::v1

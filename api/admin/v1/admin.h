// Back-office administrator routes.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "api/access.h"
#include "framework/http/router.h"

namespace api::admin::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

struct EditPassReq {
  static constexpr RouteMeta kMeta{"/admin/editPass", "post",         "Backend/Admin",
                                   "修改密码",        access::kAdmin, "管理员修改密码"};
  std::string oldPass;
  std::string newPass;
  static auto Fields() {
    return std::tuple{Field("oldPass", &EditPassReq::oldPass, "required", "原密码"),
                      Field("newPass", &EditPassReq::newPass, "required", "新密码")};
  }
};
// The declaration gives its field no key of its own, so clients read `Success`.
struct EditPassRes {
  // JSON keys are case-sensitive, so changing the key to success, as other answers have it, would
  // break clients that read the capital S.
  bool Success = false;
  static auto Fields() {
    return std::tuple{Field("Success", &EditPassRes::Success, "", "是否成功")};
  }
};

struct InfoReq {
  static constexpr RouteMeta kMeta{"/admin/info", "get",          "Backend/Admin",
                                   "管理员信息",  access::kAdmin, "获取管理员用户信息"};
  // The empty braces deduce std::tuple<>, so code that walks the table visits nothing.
  static auto Fields() { return std::tuple{}; }
};
struct InfoRes {
  std::int64_t id = 0;
  std::string username;
  std::string role;
  static auto Fields() {
    return std::tuple{Field("id", &InfoRes::id, "", "管理员ID"),
                      Field("username", &InfoRes::username, "", "用户名"),
                      Field("role", &InfoRes::role, "", "角色")};
  }
};

}  // namespace api::admin::v1

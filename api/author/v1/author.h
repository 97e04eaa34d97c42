// Author routes: back-office upkeep and review, the reader's application and the public page.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/io/author.h"
#include "internal/model/user.h"

namespace api::author::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

struct AddReq {
  static constexpr RouteMeta kMeta{"/author",  "post",         "Backend/Author",
                                   "新增作者", access::kAdmin, "创建作者"};
  std::int64_t userId = 0;
  std::string penName;
  std::string bio;
  int status = 0;
  std::string email;
  static auto Fields() {
    return std::tuple{Field("userId", &AddReq::userId, "required", "绑定的用户ID"),
                      Field("penName", &AddReq::penName, "required", "笔名"),
                      Field("bio", &AddReq::bio, "", "作者简介"),
                      Field("status", &AddReq::status, "", "状态：1 正常，2 禁用"),
                      Field("email", &AddReq::email, "",
                            "新建账号的登录邮箱（没有该用户ID的账号时）；不填则该作者无法登录")};
  }
};
struct AddRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &AddRes::success, "", "是否成功")}; }
};

struct EditReq {
  static constexpr RouteMeta kMeta{"/author",  "put",          "Backend/Author",
                                   "编辑作者", access::kAdmin, "更新作者"};
  std::int64_t id = 0;
  std::string penName;
  // Optional, so an edit that leaves it out looks the same to the handler as one that sends an
  // empty text.
  std::string bio;
  int status = 0;
  static auto Fields() {
    return std::tuple{Field("id", &EditReq::id, "required", "作者ID"),
                      Field("penName", &EditReq::penName, "required", "笔名"),
                      Field("bio", &EditReq::bio, "", "作者简介"),
                      Field("status", &EditReq::status, "", "状态：1 正常，2 禁用")};
  }
};
struct EditRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &EditRes::success, "", "是否成功")}; }
};

struct DelReq {
  static constexpr RouteMeta kMeta{"/author", "delete", "Backend/Author", "删除作者",
                                   access::kAdmin};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &DelReq::id, "required", "作者ID")}; }
};
struct DelRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &DelRes::success, "", "是否成功")}; }
};

struct ListReq {
  static constexpr RouteMeta kMeta{"/author", "get", "Backend/Author", "获取作者列表",
                                   access::kAdmin};
  int page = 0;
  int size = 0;
  std::string penName;
  int status = 0;
  static auto Fields() {
    return std::tuple{Field("page", &ListReq::page, "", "页码"),
                      Field("size", &ListReq::size, "", "每页数量，0 为全部"),
                      Field("penName", &ListReq::penName, "", "笔名（模糊搜索）"),
                      Field("status", &ListReq::status, "", "状态筛选，0 为全部")};
  }
};
struct ListRes {
  std::int64_t total = 0;
  std::vector<model::AuthorListItem> list;
  static auto Fields() {
    return std::tuple{Field("total", &ListRes::total, "", "作者总数"),
                      Field("list", &ListRes::list, "", "作者列表")};
  }
};

struct ReviewReq {
  static constexpr RouteMeta kMeta{"/author/review", "post", "Backend/Author", "审核作者申请",
                                   access::kAdmin};
  std::int64_t authorId = 0;
  int status = 0;
  static auto Fields() {
    // The rule in:1,3 admits approval (1) and refusal (3) only. Sending 2, the disabled value in
    // AddReq, fails it; EditReq is the request that can carry that value.
    return std::tuple{Field("authorId", &ReviewReq::authorId, "required", "作者ID"),
                      Field("status", &ReviewReq::status, "required|in:1,3", "1 通过，3 拒绝")};
  }
};
struct ReviewRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &ReviewRes::success, "", "是否成功")}; }
};

struct ApplyReq {
  static constexpr RouteMeta kMeta{"/author/apply", "post",        "APP/Author",
                                   "申请作者",      access::kUser, "申请成为作者"};
  std::string bio;
  std::string penName;
  static auto Fields() {
    return std::tuple{Field("bio", &ApplyReq::bio, "", "作者简介"),
                      Field("penName", &ApplyReq::penName, "", "笔名")};
  }
};
struct ApplyRes {
  bool success = false;
  // Text that goes with the flag, so an answer can explain itself without being an error in
  // fw::Result.
  std::string msg;
  static auto Fields() {
    return std::tuple{Field("success", &ApplyRes::success, "", "是否成功"),
                      Field("msg", &ApplyRes::msg, "", "提示信息")};
  }
};

struct DetailReq {
  static constexpr RouteMeta kMeta{"/author/detail", "get",         "APP/Author",
                                   "作者详情",       access::kUser, "获取作者详情"};
  std::int64_t authorId = 0;
  static auto Fields() {
    return std::tuple{Field("authorId", &DetailReq::authorId, "required", "作者ID")};
  }
};
// The fields of the author's page at the top level of the data.
using DetailRes = model::AuthorDetailOut;

struct AuthorInfoReq {
  static constexpr RouteMeta kMeta{"/author/info", "get",           "Backend/Author",
                                   "作者基础信息", access::kAuthor, "获取作者基础信息"};
  static auto Fields() { return std::tuple{}; }
};
struct AuthorInfoRes {
  std::int64_t id = 0;
  std::string penName;
  std::string role;
  static auto Fields() {
    return std::tuple{Field("id", &AuthorInfoRes::id, "", "作者ID"),
                      Field("penName", &AuthorInfoRes::penName, "", "笔名"),
                      Field("role", &AuthorInfoRes::role, "", "角色")};
  }
};

}  // namespace api::author::v1

// Category routes: back-office upkeep and the public list.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/category.h"

namespace api::category::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

// Add, edit, delete and list share the path `/category` and differ by HTTP method alone, so two of
// these types must not end up with the same method.
struct AddReq {
  static constexpr RouteMeta kMeta{"/category", "post",         "Backend/Category",
                                   "新增分类",  access::kAdmin, "创建分类"};
  std::string name;
  // 1 is the male channel and 2 the female one; 0 is just the value before binding and names no
  // channel.
  int channel = 0;
  static auto Fields() {
    return std::tuple{Field("name", &AddReq::name, "required", "分类名称"),
                      Field("channel", &AddReq::channel, "required", "频道：1 男频，2 女频")};
  }
};
struct AddRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &AddRes::success, "", "是否成功")}; }
};

// Name and channel are both required, so a client that changes one of them still has to send the
// other with its current value.
struct EditReq {
  static constexpr RouteMeta kMeta{"/category", "put",          "Backend/Category",
                                   "编辑分类",  access::kAdmin, "更新分类"};
  std::int64_t id = 0;
  std::string name;
  int channel = 0;
  static auto Fields() {
    return std::tuple{Field("id", &EditReq::id, "required", "分类ID"),
                      Field("name", &EditReq::name, "required", "新名称"),
                      Field("channel", &EditReq::channel, "required", "新频道")};
  }
};
struct EditRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &EditRes::success, "", "是否成功")}; }
};

struct DelReq {
  static constexpr RouteMeta kMeta{"/category", "delete", "Backend/Category", "删除分类",
                                   access::kAdmin};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &DelReq::id, "required", "分类ID")}; }
};
struct DelRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &DelRes::success, "", "是否成功")}; }
};

// One list serves both the back office and the app, hence the guest access level beside the
// administrator level of the writing routes. No field is required: a bare request arrives with
// zeros and an empty name.
struct ListReq {
  static constexpr RouteMeta kMeta{"/category", "get", "Backend-APP/Category", "获取分类列表",
                                   access::kGuest};
  int page = 0;
  // 0 asks for the full list instead of an empty page. With size 0 and channel 2, the request
  // means every category of the female channel.
  int size = 0;
  std::string name;
  int channel = 0;
  static auto Fields() {
    return std::tuple{Field("page", &ListReq::page, "", "页码"),
                      Field("size", &ListReq::size, "", "每页数量，0 为全部"),
                      Field("name", &ListReq::name, "", "分类名称（模糊搜索）"),
                      Field("channel", &ListReq::channel, "", "频道筛选，0 为全部")};
  }
};
struct ListRes {
  // Counts the categories, not the rows in `list`: with 45 categories and a page size of 20, total
  // is 45 while list holds at most 20.
  std::int64_t total = 0;
  std::vector<model::Category> list;
  static auto Fields() {
    return std::tuple{Field("total", &ListRes::total, "", "分类总数"),
                      Field("list", &ListRes::list, "", "分类列表")};
  }
};

}  // namespace api::category::v1

// Task routes: back-office upkeep and the reader app's list. No field carries a rule: absent
// fields arrive as 0 or empty text.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/task.h"

namespace api::task::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

// ListReq, AddReq, EditReq and DelReq share the path /task and differ by method, so get, post, put
// and delete pick the operation.
struct ListReq {
  static constexpr RouteMeta kMeta{"/task",    "get",          "Backend/Task",
                                   "任务列表", access::kAdmin, "获取任务列表"};
  // Neither page nor size has a bound or a default here: when the client leaves them out, the
  // handler receives 0 for both.
  std::int64_t page = 0;
  std::int64_t size = 0;
  std::string title;
  // 0 is neither of the two listed states, so a request without a status filter can be told from
  // one asking for 1 or 2.
  std::int64_t status = 0;
  static auto Fields() {
    return std::tuple{Field("page", &ListReq::page, "", "页码"),
                      Field("size", &ListReq::size, "", "每页数量"),
                      Field("title", &ListReq::title, "", "任务标题（模糊搜索）"),
                      Field("status", &ListReq::status, "", "状态：1启用，2禁用")};
  }
};
struct ListRes {
  // Travels beside the page because the length of list cannot give it: with 45 matches and size
  // 20, a client needs total to know there are three pages.
  std::int64_t total = 0;
  std::vector<model::Task> list;
  static auto Fields() {
    return std::tuple{Field("total", &ListRes::total, "", "总数"),
                      Field("list", &ListRes::list, "", "任务列表")};
  }
};

struct AddReq {
  static constexpr RouteMeta kMeta{"/task", "post", "Backend/Task", "新增任务", access::kAdmin};
  std::uint64_t taskType = 0;
  std::string title;
  std::string description;
  // Unsigned, so a task cannot hold a negative reward, that is, one that takes points away.
  std::uint64_t rewardPoints = 0;
  std::int64_t status = 0;
  static auto Fields() {
    return std::tuple{
        Field("taskType", &AddReq::taskType, "", "任务类型：1=首次登录，2=广告，3=发布书籍"),
        Field("title", &AddReq::title, "", "任务标题"),
        Field("description", &AddReq::description, "", "任务描述"),
        Field("rewardPoints", &AddReq::rewardPoints, "", "完成任务奖励的积分数"),
        Field("status", &AddReq::status, "", "状态：1启用，2禁用")};
  }
};
struct AddRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &AddRes::success, "", "是否成功")}; }
};

// Carries the fields of AddReq plus the id. An omitted title and one sent empty both arrive as
// empty text, so the bound request cannot tell "leave unchanged" from "clear"; likewise an omitted
// rewardPoints reads as 0.
struct EditReq {
  static constexpr RouteMeta kMeta{"/task", "put", "Backend/Task", "编辑任务", access::kAdmin};
  std::int64_t id = 0;
  std::uint64_t taskType = 0;
  std::string title;
  std::string description;
  std::uint64_t rewardPoints = 0;
  std::int64_t status = 0;
  static auto Fields() {
    return std::tuple{
        Field("id", &EditReq::id, "", "任务ID"),
        Field("taskType", &EditReq::taskType, "", "任务类型：1=首次登录，2=广告，3=发布书籍"),
        Field("title", &EditReq::title, "", "任务标题"),
        Field("description", &EditReq::description, "", "任务描述"),
        Field("rewardPoints", &EditReq::rewardPoints, "", "完成任务奖励的积分数"),
        Field("status", &EditReq::status, "", "状态：1启用，2禁用")};
  }
};
struct EditRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &EditRes::success, "", "是否成功")}; }
};

struct DelReq {
  static constexpr RouteMeta kMeta{"/task", "delete", "Backend/Task", "删除任务", access::kAdmin};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &DelReq::id, "", "任务ID")}; }
};
struct DelRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &DelRes::success, "", "是否成功")}; }
};

// Open to guests and without parameters, so unlike with ListReq the caller can neither page nor
// filter, and the answer has no total.
struct AppListReq {
  static constexpr RouteMeta kMeta{"/task/appList", "get", "APP/Task", "App端任务列表",
                                   access::kGuest};
  static auto Fields() { return std::tuple{}; }
};
struct AppListRes {
  std::vector<model::TaskSimpleItem> list;
  static auto Fields() { return std::tuple{Field("list", &AppListRes::list, "", "任务列表")}; }
};

}  // namespace api::task::v1

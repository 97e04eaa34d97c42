// Activity routes of the back office: sign-in reward rules and their details.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/sign_in_reward.h"

namespace api::activity::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

struct RuleListReq {
  static constexpr RouteMeta kMeta{"/activity",        "get",
                                   "Backend/Activity", "获取签到奖励规则列表",
                                   access::kAdmin,     "获取签到奖励规则全信息"};
  std::int64_t page = 0;
  std::int64_t size = 0;
  std::int64_t status = 0;
  std::string ruleName;
  // Each entry ties the key clients use to a member pointer, then gives the rule and a
  // description. The pointer needs no object, so one table serves every instance. A new member
  // also needs an entry here, or code that walks the tuple won't know of it.
  static auto Fields() {
    using R = RuleListReq;
    return std::tuple{Field("page", &R::page, "", "页码"), Field("size", &R::size, "", "每页数量"),
                      Field("status", &R::status, "", "状态"),
                      Field("ruleName", &R::ruleName, "", "规则名称")};
  }
};
struct RuleListRes {
  // Kept apart from list.size() so that a page can be shorter than the full result: 45 rules at
  // size 20 can give 20 entries beside a total of 45.
  std::int64_t total = 0;
  std::vector<model::SignInRewardRule> list;
  static auto Fields() {
    return std::tuple{Field("total", &RuleListRes::total, "", "总数"),
                      Field("list", &RuleListRes::list, "", "规则列表")};
  }
};

struct RuleAddReq {
  static constexpr RouteMeta kMeta{"/activity",        "post",         "Backend/Activity",
                                   "新增签到奖励规则", access::kAdmin, "新增签到奖励规则全信息"};
  std::string ruleName;
  std::int64_t cycleDays = 0;
  // Both dates travel as text and the table asks only that they are present, so their format and
  // order are for the handler to judge.
  std::string startDate;
  std::string endDate;
  std::int64_t status = 0;
  static auto Fields() {
    using R = RuleAddReq;
    return std::tuple{Field("ruleName", &R::ruleName, "required", "规则名称"),
                      Field("cycleDays", &R::cycleDays, "required", "周期天数"),
                      Field("startDate", &R::startDate, "required", "开始日期"),
                      Field("endDate", &R::endDate, "required", "结束日期"),
                      Field("status", &R::status, "required", "状态")};
  }
};
// Carries no id, unlike ItemAddRes, so a client that goes on to add details must get the ruleId
// from another call.
struct RuleAddRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &RuleAddRes::success, "", "是否成功")};
  }
};

struct RuleEditReq {
  static constexpr RouteMeta kMeta{"/activity/{id}",   "put",          "Backend/Activity",
                                   "编辑签到奖励规则", access::kAdmin, "编辑签到奖励规则全信息"};
  std::int64_t id = 0;
  std::string ruleName;
  std::int64_t cycleDays = 0;
  std::string startDate;
  std::string endDate;
  std::int64_t status = 0;
  static auto Fields() {
    using R = RuleEditReq;
    // Every field is required, so an edit sends the whole rule even if one value changes.
    // RuleSetStatusReq is the short way to change the status alone.
    return std::tuple{Field("id", &R::id, "required", "规则ID"),
                      Field("ruleName", &R::ruleName, "required", "规则名称"),
                      Field("cycleDays", &R::cycleDays, "required", "周期天数"),
                      Field("startDate", &R::startDate, "required", "开始日期"),
                      Field("endDate", &R::endDate, "required", "结束日期"),
                      Field("status", &R::status, "required", "状态")};
  }
};
struct RuleEditRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &RuleEditRes::success, "", "是否成功")};
  }
};

struct RuleDelReq {
  static constexpr RouteMeta kMeta{"/activity/{id}",   "delete",       "Backend/Activity",
                                   "删除签到奖励规则", access::kAdmin, "删除签到奖励规则全信息"};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &RuleDelReq::id, "required", "规则ID")}; }
};
struct RuleDelRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &RuleDelRes::success, "", "是否成功")};
  }
};

struct RuleSetStatusReq {
  static constexpr RouteMeta kMeta{"/activity/{id}/status", "patch",
                                   "Backend/Activity",      "设置签到奖励规则状态",
                                   access::kAdmin,          "设置签到奖励规则状态全信息"};
  std::int64_t id = 0;
  std::int64_t status = 0;
  static auto Fields() {
    return std::tuple{Field("id", &RuleSetStatusReq::id, "required", "规则ID"),
                      Field("status", &RuleSetStatusReq::status, "required", "状态")};
  }
};
struct RuleSetStatusRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &RuleSetStatusRes::success, "", "是否成功")};
  }
};

struct ItemListReq {
  static constexpr RouteMeta kMeta{"/activity/items", "get", "Backend/Activity",
                                   "获取签到奖励明细列表", access::kAdmin};
  // Required, so details are listed for one rule at a time. With no page or size, the request
  // can't ask for just a part of them.
  std::int64_t ruleId = 0;
  static auto Fields() {
    return std::tuple{Field("ruleId", &ItemListReq::ruleId, "required", "规则ID")};
  }
};
struct ItemListRes {
  std::vector<model::SignInRewardDetail> list;
  static auto Fields() { return std::tuple{Field("list", &ItemListRes::list, "", "明细列表")}; }
};

struct ItemAddReq {
  static constexpr RouteMeta kMeta{"/activity/item", "post", "Backend/Activity", "新增签到奖励明细",
                                   access::kAdmin};
  std::int64_t ruleId = 0;
  std::int64_t dayNumber = 0;
  std::int64_t rewardType = 0;
  std::int64_t quantity = 0;
  std::int64_t status = 0;
  static auto Fields() {
    using R = ItemAddReq;
    return std::tuple{Field("ruleId", &R::ruleId, "required", "规则ID"),
                      Field("dayNumber", &R::dayNumber, "required", "签到天数"),
                      Field("rewardType", &R::rewardType, "required", "奖励类型"),
                      Field("quantity", &R::quantity, "required", "奖励数量"),
                      Field("status", &R::status, "required", "状态")};
  }
};
struct ItemAddRes {
  // Lets the client address the new detail in later /activity/item/{id} calls without listing the
  // rule's details again.
  std::int64_t id = 0;
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("id", &ItemAddRes::id, "", "明细ID"),
                      Field("success", &ItemAddRes::success, "", "是否成功")};
  }
};

struct ItemEditReq {
  static constexpr RouteMeta kMeta{"/activity/item/{id}", "put", "Backend/Activity",
                                   "编辑签到奖励明细", access::kAdmin};
  std::int64_t id = 0;
  std::int64_t ruleId = 0;
  std::int64_t dayNumber = 0;
  std::int64_t rewardType = 0;
  std::int64_t quantity = 0;
  std::int64_t status = 0;
  static auto Fields() {
    using R = ItemEditReq;
    return std::tuple{Field("id", &R::id, "required", "明细ID"),
                      Field("ruleId", &R::ruleId, "required", "规则ID"),
                      Field("dayNumber", &R::dayNumber, "required", "签到天数"),
                      Field("rewardType", &R::rewardType, "required", "奖励类型"),
                      Field("quantity", &R::quantity, "required", "奖励数量"),
                      Field("status", &R::status, "required", "状态")};
  }
};
struct ItemEditRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &ItemEditRes::success, "", "是否成功")};
  }
};

struct ItemDelReq {
  static constexpr RouteMeta kMeta{"/activity/item/{id}", "delete", "Backend/Activity",
                                   "删除签到奖励明细", access::kAdmin};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &ItemDelReq::id, "required", "明细ID")}; }
};
struct ItemDelRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &ItemDelRes::success, "", "是否成功")};
  }
};

struct ItemGetReq {
  static constexpr RouteMeta kMeta{"/activity/item/{id}", "get", "Backend/Activity",
                                   "获取单个签到奖励明细", access::kAdmin};
  std::int64_t id = 0;
  static auto Fields() { return std::tuple{Field("id", &ItemGetReq::id, "required", "明细ID")}; }
};
// The detail's own fields at the top level of the answer.
using ItemGetRes = model::SignInRewardDetail;

struct ItemSetStatusReq {
  static constexpr RouteMeta kMeta{"/activity/item/{id}/status", "patch", "Backend/Activity",
                                   "设置签到奖励明细状态", access::kAdmin};
  std::int64_t id = 0;
  std::int64_t status = 0;
  static auto Fields() {
    return std::tuple{Field("id", &ItemSetStatusReq::id, "required", "明细ID"),
                      Field("status", &ItemSetStatusReq::status, "required", "状态")};
  }
};
struct ItemSetStatusRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &ItemSetStatusRes::success, "", "是否成功")};
  }
};

}  // namespace api::activity::v1

// Activity routes of the reader app: the days of the offered sign-in rule and the sign-in.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "api/access.h"
#include "framework/http/router.h"
#include "internal/model/sign_in_list.h"

namespace api::activity::v1 {

struct SignInListReq {
  static constexpr fw::http::RouteMeta kMeta{"/activity/sign", "get", "APP/Activity",
                                             "用户签到任务列表", access::kGuest};
  static auto Fields() { return std::tuple{}; }
};
struct SignInListRes {
  std::vector<model::SignInListItem> list;
  static auto Fields() {
    return std::tuple{fw::http::Field("list", &SignInListRes::list, "", "签到列表")};
  }
};

struct SignInReq {
  static constexpr fw::http::RouteMeta kMeta{"/activity/sign", "post", "APP/Activity", "用户签到",
                                             access::kUser};
  std::int64_t ruleId = 0;
  // Sent along with ruleId, and both are required. The table checks that they are present; whether
  // the detail belongs to that rule is a question for the handler.
  std::int64_t rewardDetailId = 0;
  static auto Fields() {
    using fw::http::Field;
    return std::tuple{
        Field("ruleId", &SignInReq::ruleId, "required", "规则ID"),
        Field("rewardDetailId", &SignInReq::rewardDetailId, "required", "奖励明细ID")};
  }
};
struct SignInRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{fw::http::Field("success", &SignInRes::success, "", "是否成功")};
  }
};

}  // namespace api::activity::v1
